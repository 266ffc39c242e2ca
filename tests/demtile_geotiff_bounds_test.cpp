// What a GeoTIFF may make demtile spend, and what it says of the points it
// cannot fill: the edges of a Copernicus tile at the pole and at the
// antimeridian, tiles with no data, the bounds on the metadata's text, the
// raster's size, its spacing and its longitudes, sparse files, and a
// damaged block. The GeoTIFFs are written by GDAL through the fixture
// script, which also works out the tile each should give from GDAL's own
// reading of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "geotiff.h"
#include "georeference.h"
#include "process.h"
#include "raster_sampling.h"

using testing_support::entries;
using testing_support::first_difference;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

using namespace demtile;

const std::string& gdal_python() {
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
            if (run_program({candidate, "-c", "import osgeo.gdal, numpy"}).status == 0) return std::string(candidate);
        return std::string();
    }();
    return python;
}

#define NEED_GDAL() \
    if (gdal_python().empty()) GTEST_SKIP() << "no python3 with GDAL's bindings (python3-gdal)"

ProcessResult python(std::vector<std::string> args) {
    args.insert(args.begin(), gdal_python());
    return run_program(args);
}

void raster(const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), {GEOTIFF_FIXTURE, "raster", path});
    const ProcessResult made = python(args);
    ASSERT_EQ(made.status, 0) << made.err;
}

std::string expected_tile(const TempDir& dir, int south, int west, const std::vector<std::string>& rasters) {
    std::vector<std::string> args = {GEOTIFF_FIXTURE, "expect", dir / "expected.elv", "--south", std::to_string(south),
                                     "--west", std::to_string(west)};
    args.insert(args.end(), rasters.begin(), rasters.end());
    const ProcessResult made = python(args);
    EXPECT_EQ(made.status, 0) << made.err;
    return read_file(dir / "expected.elv");
}

ProcessResult demtile_in(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {DEMTILE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.directory = dir.path();
    return run_program(argv, options);
}

std::string transcript(const std::string& input, const std::vector<std::string>& tiles) {
    std::string text = "Reading \"" + input + "\"... 25%... 50%... 75%...  Done!\n";
    for (const std::string& tile : tiles) text += "Writing \"" + tile + "\"... Done!\n";
    return text;
}

long void_lines(const std::string& tile) {
    long count = 0;
    for (std::size_t at = tile.find("\n-32767\n"); at != std::string::npos; at = tile.find("\n-32767\n", at + 1)) ++count;
    return count;
}

std::string warnings_of(const std::string& input, const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& line : texts) text += "*** \"" + input + "\": warning: " + line + "\n";
    return text;
}

const std::string GLO90 = "Copernicus_DSM_COG_30_";

// A GLO-90 tile of the cell (south, west): 1200 rows at 3" from its north
// edge, and `columns` columns from its west edge (1200 below 50 degrees,
// 120 at 85-90).
void glo90(const std::string& path, int south, int west, int columns = 1200) {
    raster(path, {"--x0=" + std::to_string(west) + "*D", "--y0=" + std::to_string(south + 1) + "*D",
                  "--dx=D//" + std::to_string(columns), "--dy=3*S", "--cols", std::to_string(columns), "--rows", "1200",
                  "--co", "COMPRESS=DEFLATE", "--co", "TILED=YES"});
}

}  // namespace

// ---- A Copernicus tile's edges: nothing beyond the pole, round at 180 ----------

TEST(GeoTiffBounds, CopernicusTileAtThePoleAndBesideTheAntimeridian) {
    NEED_GDAL();
    {
        // S90's south row lies on the pole: no tile south of it is looked
        // for, and the row is void, with a warning that says why. Its east
        // columns come from its east neighbour as any tile's do.
        SCOPED_TRACE("at the south pole");
        TempDir dir;
        const std::string input = GLO90 + "S90_00_E010_00_DEM.tif";
        const std::string east = GLO90 + "S90_00_E011_00_DEM.tif";
        glo90(dir / input, -90, 10, 120);
        glo90(dir / east, -90, 11, 120);
        const std::string expected = expected_tile(dir, -90, 10, {dir / input, dir / east});
        const ProcessResult run = demtile_in(dir, {input});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, {"-90:-89:-11:-10.elv"}));
        EXPECT_EQ(run.err, warnings_of(input, {"the south row of -90:-89:-11:-10.elv is void: it lies on the south "
                                               "pole, and no tile lies south of it"}));
        const std::string tile = read_file(dir / "-90:-89:-11:-10.elv");
        EXPECT_EQ(first_difference(tile, expected), "");
        EXPECT_EQ(void_lines(tile), 1200);  // the south row alone
    }
    {
        // W001's east neighbours are E000's.
        SCOPED_TRACE("west of Greenwich");
        TempDir dir;
        std::vector<std::string> files;
        for (const auto& [corner, south, west] : std::vector<std::tuple<const char*, int, int>>{
                 {"N10_00_W001_00", 10, -1}, {"N09_00_W001_00", 9, -1}, {"N10_00_E000_00", 10, 0}, {"N09_00_E000_00", 9, 0}}) {
            files.push_back(dir / (GLO90 + corner + "_DEM.tif"));
            glo90(files.back(), south, west);
        }
        const std::string input = GLO90 + "N10_00_W001_00_DEM.tif";
        const ProcessResult run = demtile_in(dir, {input});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string tile = read_file(dir / "10:11:-0:1.elv");
        EXPECT_EQ(first_difference(tile, expected_tile(dir, 10, -1, files)), "");
        EXPECT_EQ(void_lines(tile), 0);
    }
}

// Only the tile's own points count as void: a raster that covers rows and
// columns 0 to 1199 but not the grid's north row and west column (which the
// tile leaves out) gives a whole tile and no warning, and a Copernicus tile
// of that extent looks for no neighbour.
TEST(GeoTiffBounds, OnlyTheTilesOwnPointsCountAsVoid) {
    NEED_GDAL();
    for (const std::string& name : {std::string("r.tif"), GLO90 + "N34_00_W078_00_DEM.tif"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        raster(dir / name, {"--x0=-78*D+3*S", "--y0=35*D-3*S", "--dx=3*S", "--dy=3*S", "--cols", "1200", "--rows", "1200"});
        const ProcessResult run = demtile_in(dir, {name});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(name, {"34:35:77:78.elv"}));
        EXPECT_EQ(run.err, "");
        const std::string tile = read_file(dir / "34:35:77:78.elv");
        EXPECT_EQ(first_difference(tile, expected_tile(dir, 34, -78, {dir / name})), "");
        EXPECT_EQ(void_lines(tile), 0);
    }
}

// ---- GDAL's metadata: one pass over it ----------------------------------------------

// 100,000 items before the scale, none of them closed (3.5 MB, as libtiff
// takes up to 64 MiB): a search from each to the text's end for its end
// tag (11 billion bytes compared) took 19 seconds; one pass takes a few
// milliseconds. The same with items that close themselves.
TEST(GeoTiffBounds, MetadataOfManyItemsIsReadInOnePass) {
    const std::string scale = "<Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.5</Item>";
    const std::string offset = "<Item name=\"OFFSET\" sample=\"0\" role=\"offset\">-3</Item>";
    for (const std::string& item : {std::string("<Item name=\"x\" sample=\"0\" role=\"a\">"),
                                   std::string("<Item name=\"x\" sample=\"0\" role=\"a\"/>")}) {
        SCOPED_TRACE(item);
        std::string metadata = "<GDALMetadata>";
        for (int k = 0; k < 100000; ++k) metadata += item;
        metadata += scale + offset + "</GDALMetadata>";
        ASSERT_GT(metadata.size(), 3000000u);
        ValueRule rule;
        EXPECT_EQ(read_scale_and_offset(metadata, rule), "");
        EXPECT_EQ(rule.scale, 0.5);
        EXPECT_EQ(rule.offset, -3);
    }
    // A scale item of its own closes at its own end tag, not a later one's.
    ValueRule rule;
    EXPECT_EQ(read_scale_and_offset("<GDALMetadata>" + offset + scale + "</GDALMetadata>", rule), "");
    EXPECT_EQ(rule.scale, 0.5);
    EXPECT_EQ(rule.offset, -3);
    // An item whose value runs into the next one's is not a number.
    EXPECT_EQ(read_scale_and_offset("<GDALMetadata><Item name=\"SCALE\" sample=\"0\" role=\"scale\">" + offset +
                                        "</GDALMetadata>",
                                    rule),
              "a raster whose scale (in GDAL's metadata) is \"<Item name=\"OFFSET\" sample=\"0\" "
              "role=\"offset\">-3\"; only rasters whose elevations are a number of meters are converted");
}
