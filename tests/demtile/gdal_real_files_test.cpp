// The GDAL input held to real files (tests/data/elevation/, SOURCES.md
// there): NIMA's DTED Level 0 cell N43 W080 and the header of a DTED Level
// 1 cell cut short after it, both from GDAL's own test data, and
// LANDFIRE's elevation GeoTIFF of a corner of Montana in UTM. Each is
// converted by the built program; the tile it should give is worked out
// from GDAL's own reading of the file (the fixture scripts, osr, and
// gdallocationinfo at the samples), never from demtile's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "demtile_tests.h"

namespace {

const std::string DATA = ELEVATION_DATA;

// Line `line` of a tile, counted from 1 as sed does.
std::string tile_line(const std::string& tile, long line) {
    std::size_t at = 0;
    for (long k = 1; k < line; ++k) at = tile.find('\n', at) + 1;
    return tile.substr(at, tile.find('\n', at) - at);
}

// The value GDAL gives of `raster` at the sample holding a position.
std::string gdal_value(const TempDir& dir, const std::string& raster, double lon, double lat) {
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult run = run_program({find_on_path("gdallocationinfo"), "-valonly", "-geoloc", raster, std::to_string(lon),
                                           std::to_string(lat)},
                                          options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The DTED Level 0 cell of Lake Ontario and the Niagara escarpment: 121 x
// 121 samples 30" apart in both directions (DTED0's spacing below 50
// degrees, which the file's header gives and the warning names), coarser
// than the tile's points, so converted with a warning, each point the
// bilinear mean of the samples around it. On and off a terminal's console
// alike, -q keeping only the warning.
TEST(GdalRealFiles, DtedLevel0ConvertedWithItsWarning) {
    NEED_MODULE();
    if (find_on_path("gdallocationinfo").empty()) GTEST_SKIP() << "no gdallocationinfo (gdal-bin)";
    const std::string warning = "*** \"n43.dt0\": warning: its samples are 30 x 30 arc-seconds apart, coarser than the "
                                "tile's points: the points between them are their bilinear means\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The user header label's own intervals, in tenths of a second:
    // longitude (bytes 21-24), then latitude (25-28).
    const std::string header = read_file(DATA + "/n43.dt0").substr(0, 80);
    ASSERT_EQ(header.substr(0, 20), "UHL10800000W0430000N");
    EXPECT_EQ(header.substr(20, 8), "03000300");
    const Case cases[] = {
        {{"n43.dt0"}, transcript("n43.dt0", {"43:44:79:80.elv"})},
        {{"-q", "n43.dt0"}, ""},
        {{"--reader=gdal", "-q", "n43.dt0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        TempDir dir;
        std::filesystem::copy_file(DATA + "/n43.dt0", dir / "n43.dt0");
        const ProcessResult run = demtile_in(dir, c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, warning);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"43:44:79:80.elv", "n43.dt0"}));
        const std::string tile = read_file(dir / "43:44:79:80.elv");
        EXPECT_EQ(first_difference(tile, expected_tile(dir, 43, -80, {dir / "n43.dt0"})), "");
        // Every tenth point in both directions is a sample, GDAL's value there.
        for (int row : {0, 10, 430, 600, 1190})
            for (int col : {0, 20, 500, 870, 1190}) {
                SCOPED_TRACE(std::to_string(row) + " " + std::to_string(col));
                const double lat = 43 + row * 3 / 3600.0, lon = -79 - col * 3 / 3600.0;
                EXPECT_EQ(tile_line(tile, 5 + row * 1200L + col) + "\n", gdal_value(dir, "n43.dt0", lon, lat));
            }
    }
}

// A real DTED Level 1 header (cell N33 W118, Los Angeles) whose file ends
// after it, as a download cut short: GDAL opens it, 1201 x 1201 samples,
// but cannot read a profile. Each tile its samples feed is not written and
// is reported on a line of its own, GDAL's reason on that line too (GDAL
// breaks it in two), with no word of a tile written in part; the status
// is 255 and no file is left behind.
TEST(GdalRealFiles, DtedCutShortAfterItsHeader) {
    NEED_MODULE();
    TempDir dir;
    std::filesystem::copy_file(DATA + "/w118n033_trunc.dt1", dir / "w118n033_trunc.dt1");
    // GDAL's own reading: the header's grid, and no samples.
    ASSERT_TRUE(shell(dir, std::string(gdal_python()) + " - <<'END'\n"
                           "from osgeo import gdal\n"
                           "gdal.UseExceptions()\n"
                           "d = gdal.Open('w118n033_trunc.dt1')\n"
                           "assert (d.RasterXSize, d.RasterYSize) == (1201, 1201), (d.RasterXSize, d.RasterYSize)\n"
                           "assert [round(v * 3600, 3) for v in d.GetGeoTransform()] == "
                           "[-424801.5, 3.0, 0.0, 122401.5, 0.0, -3.0], d.GetGeoTransform()\n"
                           "try:\n"
                           "    d.GetRasterBand(1).ReadAsArray(0, 0, 1, 1)\n"
                           "except RuntimeError:\n"
                           "    pass\n"
                           "else:\n"
                           "    raise SystemExit('a sample read')\n"
                           "END"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> tiles;  // reported as not written, in order
        std::string out;
    };
    const std::string reading = "Reading \"w118n033_trunc.dt1\"... 25%... 50%... 75%... \n";
    const Case cases[] = {
        {{"w118n033_trunc.dt1"}, {"33:34:117:118.elv"}, reading},
        // Its samples on 34 N and 117 W also feed the neighbours' edges.
        {{"-q", "--partial", "w118n033_trunc.dt1"},
         {"34:35:118:119.elv", "34:35:117:118.elv", "33:34:118:119.elv", "33:34:117:118.elv"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ProcessResult run = demtile_in(dir, c.args);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, c.out);
        std::string expected;
        for (const std::string& tile : c.tiles)
            expected += "*** \"w118n033_trunc.dt1\": " + tile + " is not written: GDAL: Failed to seek to, or read "
                        "profile 0 at offset 3428 in DTED file.\n";
        EXPECT_EQ(run.err, expected);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"w118n033_trunc.dt1"});
    }
}

// LANDFIRE's elevation of the Storm Lake area in Montana's Anaconda Range
// (2438 to 3046 m): a GeoTIFF in NAD83 / UTM zone 12N, 143 x 107 cells 30 m
// apart, area-registered, NoData 32767 along its edges. demtile's own
// reader refuses it for its projection, so it goes to GDAL: it covers a
// small part of one cell, refused as such, and with --partial that cell's
// tile is written, each point the bilinear mean of the samples around
// where PROJ puts it (computed with osr and numpy), with a warning of how
// many of its points the raster covers (counted here with osr too).
TEST(GdalRealFiles, ProjectedLandfireElevation) {
    NEED_MODULE();
    TempDir dir;
    std::filesystem::copy_file(DATA + "/storml_elev_orig.tif", dir / "storml_elev_orig.tif");
    const std::string input = "*** \"storml_elev_orig.tif\": ";
    const ProcessResult native = demtile_in(dir, {"-q", "--reader=native", "storml_elev_orig.tif"});
    EXPECT_EQ(native.status, 255);
    EXPECT_EQ(native.err, input + "a projected raster (EPSG 26912); only rasters in latitude and longitude are "
                                  "converted\n");
    const ProcessResult whole = demtile_in(dir, {"-q", "storml_elev_orig.tif"});
    EXPECT_EQ(whole.status, 255);
    EXPECT_EQ(whole.err.rfind(input + "a raster that covers no whole 1-degree cell: it spans 46.0", 0), 0u) << whole.err;
    EXPECT_EQ(std::count(whole.err.begin(), whole.err.end(), '\n'), 1);
    // The tile's points within the raster's sample centres, by osr.
    ASSERT_TRUE(shell(dir, std::string(gdal_python()) + " - > covered <<'END'\n"
                           "import numpy as np\n"
                           "from osgeo import gdal, osr\n"
                           "d = gdal.Open('storml_elev_orig.tif')\n"
                           "srs = osr.SpatialReference(d.GetProjection())\n"
                           "wgs = osr.SpatialReference()\n"
                           "wgs.ImportFromEPSG(4326)\n"
                           "for s in (srs, wgs): s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
                           "to = osr.CoordinateTransformation(wgs, srs)\n"
                           "inv = gdal.InvGeoTransform(d.GetGeoTransform())\n"
                           "count = 0\n"
                           "for r in range(1200):\n"
                           "    lat = 46 + r * 3 / 3600\n"
                           "    pts = np.array(to.TransformPoints([(-113 - c * 3 / 3600, lat) for c in range(1200)]))\n"
                           "    px = inv[0] + inv[1] * pts[:, 0] + inv[2] * pts[:, 1] - 0.5\n"
                           "    py = inv[3] + inv[4] * pts[:, 0] + inv[5] * pts[:, 1] - 0.5\n"
                           "    count += int(np.sum((px >= 0) & (py >= 0) & (px <= d.RasterXSize - 1) & "
                           "(py <= d.RasterYSize - 1)))\n"
                           "print(count)\n"
                           "END"));
    std::string covered = read_file(dir / "covered");
    covered.pop_back();
    ASSERT_TRUE(gdal_fixture({"expect", dir / "expected.elv", "--south", "46", "--west", "-114",
                              dir / "storml_elev_orig.tif"}));
    const ProcessResult partial = demtile_in(dir, {"--partial", "storml_elev_orig.tif"});
    EXPECT_EQ(partial.status, 0);
    EXPECT_EQ(partial.out, transcript("storml_elev_orig.tif", {"46:47:113:114.elv"}));
    const long voids = 1440000 - std::stol(covered);
    EXPECT_EQ(partial.err, input + "warning: 46:47:113:114.elv is written in part: the raster covers " + covered +
                               " of its 1440000 points, and the other " + std::to_string(voids) + " (100%) are void\n");
    const std::string tile = read_file(dir / "46:47:113:114.elv");
    EXPECT_EQ(first_difference(tile, read_file(dir / "expected.elv")), "");
    // Some 2200 of its points hold elevations.
    EXPECT_GT(std::count(tile.begin(), tile.end(), '\n') - void_lines(tile), 2000);
}

}  // namespace
