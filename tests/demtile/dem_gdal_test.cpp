// An independent check: DEMs written by GDAL's USGSDEM driver from a known
// grid convert back to that grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "known_ground.h"
#include "process.h"
#include "demtile_tests.h"
#include "tile/grid.h"

using namespace known_ground;

namespace {

constexpr int SIDE = 1201;

// The elevation at grid row `north_row` (0 = north edge) and column `column`
// (0 = west edge): terrain above and below sea level, with voids.
int grid_value(int north_row, int column, int salt) {
    if ((north_row * 13 + column * 7 + salt) % 1009 == 0) return -32767;
    return (north_row * 3 + column * 5 + salt * 11) % 4000 - 300;
}

// Writes a SIDE x SIDE grid of `spacing` arc-seconds whose south-west point
// is at whole degrees `south`, `east` as an ESRI ASCII grid, then turns it
// into a USGS DEM with GDAL; returns GDAL's result.
ProcessResult gdal_dem(const std::string& gdal_translate, const TempDir& dir, int south, int east, int side,
                       double spacing, int salt) {
    {
        // GDAL's grid origin is the corner of a cell, half a spacing
        // beyond the DEM's corner point.
        std::ofstream grid(dir / "grid.asc");
        char header[256];
        std::snprintf(header, sizeof header,
                      "ncols %d\nnrows %d\nxllcorner %.12f\nyllcorner %.12f\ncellsize %.15f\nNODATA_value -32767\n",
                      side, side, east - spacing / 2 / 3600, south - spacing / 2 / 3600, spacing / 3600);
        grid << header;
        for (int row = 0; row < side; ++row) {
            for (int column = 0; column < side; ++column) grid << grid_value(row, column, salt) << ' ';
            grid << '\n';
        }
    }
    return run_program({gdal_translate, "-q", "-of", "USGSDEM", "-co", "PRODUCT=DEFAULT", "-co", "RESAMPLE=Nearest",
                        "-a_srs", "EPSG:4326", dir / "grid.asc", dir / "gdal.dem"});
}

struct Case {
    const char* name;
    int south;  // whole degrees, south-west corner
    int east;   // east-positive longitude of the west edge
    const char* tile;
    std::vector<std::string> bound_lines;
};

}  // namespace

TEST(GdalWrittenDems, ConvertBackToTheirGrid) {
    const std::string gdal_translate = find_on_path("gdal_translate");
    if (gdal_translate.empty()) GTEST_SKIP() << "gdal_translate is not installed";

    const Case cases[] = {
        {"north-west quadrant", 34, -78, "34:35:77:78.elv", {"78", "34", "77", "35"}},
        {"south of the equator", -35, -61, "-35:-34:60:61.elv", {"61", "-35", "60", "-34"}},
        {"east of Greenwich", 45, 10, "45:46:-11:-10.elv", {"-10", "45", "-11", "46"}},
        // GDAL writes about -1e-9 for the zeros of the equator and the meridian
        {"at the equator and the meridian", 0, 0, "0:1:-1:-0.elv", {"-0", "0", "-1", "1"}},
    };
    int salt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++salt;
        TempDir dir;
        ProcessResult gdal = gdal_dem(gdal_translate, dir, c.south, c.east, SIDE, 3.0, salt);
        ASSERT_EQ(gdal.status, 0) << gdal.err;

        ProcessOptions in_dir;
        in_dir.directory = dir.path();
        ProcessResult run = run_program({DEMTILE_PROGRAM, "gdal.dem"}, in_dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string("Reading \"gdal.dem\"... 25%... 50%... 75%...  Done!\nWriting \"") + c.tile +
                               "\"... Done!\n");

        std::ifstream tile(dir / c.tile);
        ASSERT_TRUE(tile) << "no tile " << c.tile;
        std::string line;
        for (const std::string& bound : c.bound_lines) {
            std::getline(tile, line);
            EXPECT_EQ(line, bound);
        }
        // Tile row r lies r spacings north of the south edge, column c c
        // spacings west of the east edge.
        long wrong = 0, cells = 0;
        for (int row = 0; row < 1200; ++row)
            for (int column = 0; column < 1200; ++column) {
                if (!std::getline(tile, line)) break;
                ++cells;
                if (line != std::to_string(grid_value(1200 - row, 1200 - column, salt))) {
                    if (wrong++ < 3) ADD_FAILURE() << "row " << row << " column " << column << ": " << line;
                }
            }
        EXPECT_EQ(cells, 1440000);
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(std::getline(tile, line));
    }
}

// DEMs GDAL writes at other spacings are refused, each by what it holds,
// and no tile is written.
TEST(GdalWrittenDems, OtherSpacingsAreRefused) {
    const std::string gdal_translate = find_on_path("gdal_translate");
    if (gdal_translate.empty()) GTEST_SKIP() << "gdal_translate is not installed";
    struct Refused {
        const char* name;
        int south, east, side;
        double spacing;
        const char* message;
    };
    const Refused cases[] = {
        {"quarter degree, as the Canadian 1:50,000 DEMs", 60, -136, 1201, 0.75,
         "*** \"gdal.dem\": resolution 0.75 x 0.75 arc-seconds; only DEMs of 3 x 3 arc-seconds, or Alaska's 6 and 9 x 3, are converted\n"},
        {"1 arc-second", 34, -78, 3601, 1.0,
         "*** \"gdal.dem\": resolution 1 x 1 arc-seconds; only DEMs of 3 x 3 arc-seconds, or Alaska's 6 and 9 x 3, are converted\n"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ProcessResult gdal = gdal_dem(gdal_translate, dir, c.south, c.east, c.side, c.spacing, 1);
        ASSERT_EQ(gdal.status, 0) << gdal.err;
        ProcessOptions in_dir;
        in_dir.directory = dir.path();
        ProcessResult run = run_program({DEMTILE_PROGRAM, "gdal.dem"}, in_dir);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "Reading \"gdal.dem\"...\n");
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(testing_support::entries(dir), (std::vector<std::string>{"gdal.dem", "grid.asc"}));
    }
}

// Alaska's DEMs, profiles 6 or 9 arc-seconds apart: each tile column takes
// the profile nearest to it, the eastern one of two equally near.
TEST(GdalWrittenDems, AlaskaDemsFillEveryColumnFromTheNearestProfile) {
    const std::string gdal_translate = find_on_path("gdal_translate");
    if (gdal_translate.empty()) GTEST_SKIP() << "gdal_translate is not installed";
    struct Case {
        int step;  // profiles, in 3 arc-seconds
        int south, east;
        std::vector<std::string> bounds;
        std::string tile;
    };
    for (const Case& c : {Case{2, 60, -150, {"150", "60", "149", "61"}, "60:61:149:150.elv"},
                          Case{3, 70, -160, {"160", "70", "159", "71"}, "70:71:159:160.elv"}}) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        const int profiles = 1200 / c.step + 1;
        write_raster(dir / "alaska", profiles, 1201, 3.0 * c.step, 3, c.east, c.south + 1, ground);
        ASSERT_EQ(gdal(gdal_translate, {"-of", "USGSDEM", "-co", "PRODUCT=DEFAULT", "-co", "RESAMPLE=Nearest", "-a_srs",
                                        "EPSG:4326", dir / "alaska.bil", dir / "alaska.dem"})
                      .status,
                  0);
        ProcessResult run = demtile_in(dir, {"alaska.dem"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Reading \"alaska.dem\"... 25%... 50%... 75%...  Done!\nWriting \"" + c.tile + "\"... Done!\n");
        const std::string expected = tile_of(c.bounds, [&](int north, int west) {
            return ground(north, demtile::nearest_profile(west, c.step));
        });
        EXPECT_EQ(first_difference(read_file(dir / c.tile), expected), "");
    }
}
