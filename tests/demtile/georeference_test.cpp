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
#include "geotiff/geotiff.h"
#include "geotiff/georeference.h"
#include "process.h"
#include "demtile_tests.h"
#include "geotiff/raster_sampling.h"

namespace {

using namespace demtile;

ProcessResult python(std::vector<std::string> args) {
    args.insert(args.begin(), gdal_python());
    return run_program(args);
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
    geotiff_raster(path, {"--x0=" + std::to_string(west) + "*D", "--y0=" + std::to_string(south + 1) + "*D",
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
        geotiff_raster(dir / name, {"--x0=-78*D+3*S", "--y0=35*D-3*S", "--dx=3*S", "--dy=3*S", "--cols", "1200", "--rows", "1200"});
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

// ---- Where samples may lie, how close, how wide a row -----------------------------

namespace {

// Tags of a point-registered raster in WGS 84 with its first sample at
// (west, north) degrees, `step` degrees apart.
GeoTags tags_at(double west, double north, double step) {
    GeoTags tags;
    tags.keys = {1, 1, 0, 3, GT_MODEL_TYPE, 0, 1, 2, GT_RASTER_TYPE, 0, 1, 2, GEOGRAPHIC_TYPE, 0, 1, 4326};
    tags.tie_points = {0, 0, 0, west, north, 0};
    tags.pixel_scale = {step, step, 0};
    return tags;
}

}  // namespace

TEST(GeoTiffBounds, LongitudesLatitudesAndSpacingsOfTheEarth) {
    const double second = 1.0 / 3600;
    struct Case {
        const char* name;
        GeoTags tags;
        int width, height;
        std::string refusal;  // "" where it is taken
    };
    const Case cases[] = {
        {"-180 to 180", tags_at(-180, 1, 3 * second), 360 * 1200 + 1, 1201, ""},
        {"0 to 360", tags_at(0, 1, 3 * second), 360 * 1200 + 1, 1201, ""},
        {"across the antimeridian, from the west", tags_at(-181, 35, 3 * second), 2401, 2401, ""},
        {"across Greenwich, counted from 0 to 360", tags_at(359, 35, 3 * second), 2401, 2401, ""},
        {"up to a turn and a half east", tags_at(539, 35, 3 * second), 1201, 1201, ""},
        {"a tie point at 5000 degrees east", tags_at(5000, 35, 3 * second), 1201, 1201,
         "a raster whose samples span 34 N to 35 N and 5000 E to 5001 E: longitudes from 540 W to 540 E are converted "
         "(a turn and a half of Greenwich: from -180 to 180, from 0 to 360, across the antimeridian)"},
        {"past a turn and a half west", tags_at(-541, 35, 3 * second), 1201, 1201,
         "a raster whose samples span 34 N to 35 N and 541 W to 540 W: longitudes from 540 W to 540 E are converted "
         "(a turn and a half of Greenwich: from -180 to 180, from 0 to 360, across the antimeridian)"},
        {"beyond the north pole", tags_at(0, 91, 3 * second), 1201, 1201,
         "a raster whose samples span 90 N to 91 N and 0 E to 1 E, beyond the poles: latitudes from 90 S to 90 N are "
         "converted"},
        {"3DEP 1/9 arc-second", tags_at(-78, 35, second / 9), 8112, 8112, ""},
        {"lidar at a hundredth of an arc-second", tags_at(-78, 35, second / 100), 1000, 1000, ""},
        {"a unit apart", tags_at(-78, 35, second / 3600), 1000, 1000,
         "a raster whose samples are 0.000277777778 x 0.000277777778 arc-seconds apart, finer than any elevation "
         "product's: samples at least 0.01 arc-second apart are converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterGeometry geometry;
        EXPECT_EQ(georeference(c.tags, c.width, c.height, geometry), c.refusal);
    }
    // A row of 2^30 samples at 3" spans
    // 894,785 degrees, refused by its extent before any position is
    // counted past the units' range.
    RasterGeometry geometry;
    EXPECT_EQ(georeference(tags_at(-78, 35, 3 * second), 1 << 30, 1, geometry),
              "a raster whose samples span 35 N to 35 N and 78 W to 894706.853 E: longitudes from 540 W to 540 E are "
              "converted (a turn and a half of Greenwich: from -180 to 180, from 0 to 360, across the antimeridian)");
}

// A raster at 5000 degrees east is refused with its extent, and writes
// nothing.
TEST(GeoTiffBounds, RasterFarOutOfTheTurnIsRefused) {
    NEED_GDAL();
    TempDir dir;
    geotiff_raster(dir / "x.tif", {"--x0=5000*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows", "1201"});
    const ProcessResult run = demtile_in(dir, {"x.tif"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "Reading \"x.tif\"...\n");
    EXPECT_EQ(run.err, "*** \"x.tif\": a raster whose samples span 34 N to 35 N and 5000 E to 5001 E: longitudes from "
                       "540 W to 540 E are converted (a turn and a half of Greenwich: from -180 to 180, from 0 to 360, "
                       "across the antimeridian)\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"x.tif"});
}

// A row of a raster in strips is decoded whole: one of more than 64 MiB
// (2^23 + 1 Float64 samples at 0.01") is refused before anything is
// read, where the raster before took as much memory as its row (1 GiB for
// 2^27 samples). The file is sparse: its strips have no bytes.
TEST(GeoTiffBounds, StripsOfRowsPastTheLimitAreRefused) {
    NEED_GDAL();
    TempDir dir;
    const ProcessResult made = python(
        {"-c",
         "import sys\n"
         "from osgeo import gdal, osr\n"
         "gdal.UseExceptions()\n"
         "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 8388609, 2, 1, gdal.GDT_Float64,\n"
         "                                          ['SPARSE_OK=TRUE', 'COMPRESS=ZSTD'])\n"
         "ds.SetGeoTransform([-78, 0.01 / 3600, 0, 35, 0, -0.01 / 3600])\n"
         "srs = osr.SpatialReference()\n"
         "srs.ImportFromEPSG(4326)\n"
         "ds.SetProjection(srs.ExportToWkt())\n"
         "ds = None\n",
         dir / "wide.tif"});
    ASSERT_EQ(made.status, 0) << made.err;
    const ProcessResult run = demtile_in(dir, {"wide.tif"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "*** \"wide.tif\": a TIFF in strips whose rows are 67108872 bytes (8388609 samples of 8); "
                       "rows of up to 64 MiB are read (a raster in tiles of up to 64 MiB may be wider)\n");
}

// Tiles taller than a cell (here 1216 rows) are read a band of rows at a
// time where four cells' columns would hold more values than the bound:
// the tiles are the same.
TEST(GeoTiffBounds, TallTilesAreReadABandOfRowsAtATime) {
    NEED_GDAL();
    TempDir dir;
    geotiff_raster(dir / "tall.tif", {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "4801", "--rows", "1201",
                              "--voids", "97", "--nodata=-32768", "--co", "TILED=YES", "--co", "BLOCKXSIZE=256", "--co",
                              "BLOCKYSIZE=1216", "--co", "COMPRESS=DEFLATE"});
    const ProcessResult run = demtile_in(dir, {"tall.tif"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (int k = 0; k < 4; ++k) {
        const int west = -78 + k;
        const std::string name = "34:35:" + std::to_string(-west - 1) + ":" + std::to_string(-west) + ".elv";
        SCOPED_TRACE(name);
        EXPECT_EQ(first_difference(read_file(dir / name), expected_tile(dir, 34, west, {dir / "tall.tif"})), "");
    }
}

// ---- Tiles of voids alone -------------------------------------------------------------

// A tile none of whose points has an elevation is written with a warning
// that says so, whatever its input; one point of data is enough to make it
// a tile like any other.
TEST(GeoTiffBounds, TileOfVoidsAloneIsWarnedOf) {
    const std::string warning = "warning: 34:35:77:78.elv is void: none of its 1440000 points has an elevation\n";
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> options;
        bool one_point;  // one point of the tile holds an elevation (a GeoTIFF's south half)
    };
    const Case cases[] = {
        {"a DEM", "void.dem", {}, false},
        {"a DEM with one point", "void.dem", {}, true},
        {"an SRTM tile", "N34W078.hgt", {}, false},
        {"an SRTM tile, drawn", "N34W078.hgt", {"--preview"}, false},
        {"an SRTM tile with one point", "N34W078.hgt", {}, true},
        {"a GeoTIFF", "void.tif", {}, false},
        {"a GeoTIFF with its south half", "void.tif", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = c.file;
        // The point 600 rows north of the south edge and 600 columns west of
        // the east edge, where one is wanted.
        if (file == "void.dem") {
            fixtures::write_file(dir / file, fixtures::make_dem({}, [&](int profile, int point) {
                return c.one_point && profile == 600 && point == 600 ? 100 : -32767;
            }));
        } else if (file == "N34W078.hgt") {
            fixtures::write_file(dir / file, fixtures::make_srtm(1201, [&](int profile, int point) {
                return c.one_point && profile == 600 && point == 600 ? 100 : -32768;
            }));
        } else {
            if (gdal_python().empty()) continue;
            geotiff_raster(dir / file, {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows", "1201",
                                "--nodata=-9999", "--blank", c.one_point ? "0:600,0:1201" : "0:1201,0:1201"});
        }
        std::vector<std::string> args = c.options;
        args.push_back(file);
        const ProcessResult run = demtile_in(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.one_point ? "" : "*** \"" + file + "\": " + warning);
        const std::string tile = read_file(dir / "34:35:77:78.elv");
        if (!c.one_point) {
            EXPECT_EQ(void_lines(tile), 1440000);
        } else if (file == "void.tif") {
            EXPECT_EQ(first_difference(tile, expected_tile(dir, 34, -78, {dir / file})), "");
        } else {
            EXPECT_EQ(void_lines(tile), 1440000 - 1);
        }
    }
}

// ---- Sparse files: no tile where the file holds nothing --------------------------------

// A cell whose every block the file leaves out gives no tile, and a warning
// says how many were passed over; the others are converted as ever. The
// rasters begin 3" inside their first cell's north-west corner, so that
// each cell's own points are whole blocks of 16.
TEST(GeoTiffBounds, CellsWithoutDataGiveNoTile) {
    NEED_GDAL();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::pair<int, int>> written;  // (south, west) of each tile written
        std::string warning;
    };
    const Case cases[] = {
        {"three cells in tiles, the middle one left out",
         {"--x0=-78*D+3*S", "--y0=35*D-3*S", "--cols", "3600", "--rows", "1200", "--co", "TILED=YES", "--co",
          "BLOCKXSIZE=16", "--co", "BLOCKYSIZE=16", "--blank", "0:1200,1200:2400"},
         {{34, -78}, {34, -76}},
         "1 of the raster's 3 cells holds no data (the file leaves out every block of them): no tile is written for it"},
        {"two cells in strips, the south one left out",
         {"--x0=-78*D+3*S", "--y0=36*D-3*S", "--cols", "1200", "--rows", "2400", "--co", "BLOCKYSIZE=16", "--blank",
          "1200:2400,0:1200"},
         {{35, -78}},
         "1 of the raster's 2 cells holds no data (the file leaves out every block of them): no tile is written for it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"--dx=3*S", "--dy=3*S", "--nodata=-32768", "--co", "SPARSE_OK=TRUE"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        geotiff_raster(dir / "sparse.tif", args);
        const ProcessResult run = demtile_in(dir, {"sparse.tif"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, warnings_of("sparse.tif", {c.warning}));
        std::vector<std::string> names = {"sparse.tif"};
        std::string out;
        for (const auto& [south, west] : c.written) {
            const std::string name = std::to_string(south) + ":" + std::to_string(south + 1) + ":" +
                                     std::to_string(-west - 1) + ":" + std::to_string(-west) + ".elv";
            SCOPED_TRACE(name);
            names.push_back(name);
            out += "Writing \"" + name + "\"... Done!\n";
            EXPECT_EQ(first_difference(read_file(dir / name), expected_tile(dir, south, west, {dir / "sparse.tif"})), "");
        }
        std::filesystem::remove(dir / "expected.elv");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries(dir), names);
        EXPECT_EQ(run.out, "Reading \"sparse.tif\"... 25%... 50%... 75%...  Done!\n" + out);
    }
}

// 10^6 x 540,000 samples at 1" from 180 W and 60 N to the south pole,
// every strip left out (a file of 70 KB): 277 x 150 cells, of which the
// file holds nothing. Such a file wrote 41,550 tiles of voids (419 GB); it
// is refused at once.
TEST(GeoTiffBounds, RasterOfNoDataIsRefused) {
    NEED_GDAL();
    TempDir dir;
    const ProcessResult made = python(
        {"-c",
         "import sys\n"
         "from osgeo import gdal, osr\n"
         "gdal.UseExceptions()\n"
         "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 1000000, 540000, 1, gdal.GDT_Float32,\n"
         "                                          ['SPARSE_OK=TRUE', 'BLOCKYSIZE=64'])\n"
         "ds.SetGeoTransform([-180, 1 / 3600, 0, 60, 0, -1 / 3600])\n"
         "srs = osr.SpatialReference()\n"
         "srs.ImportFromEPSG(4326)\n"
         "ds.SetProjection(srs.ExportToWkt())\n"
         "ds.GetRasterBand(1).SetNoDataValue(-32768)\n"
         "ds = None\n",
         dir / "empty.tif"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_LT(std::filesystem::file_size(dir / "empty.tif"), 200000u);
    const ProcessResult run = demtile_in(dir, {"empty.tif"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "Reading \"empty.tif\"...\n");
    EXPECT_EQ(run.err, "*** \"empty.tif\": a raster that holds no data: the file leaves out every block of its 41550 "
                       "cells (a sparse file); no tile is written\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"empty.tif"});
}

// ---- A damaged block costs the cells it feeds ---------------------------------------------

// One block of a mosaic whose compressed bytes are damaged (its zlib header
// overwritten): the tile of the cell whose points it feeds is not written
// and is reported, the other cells' tiles are written whole, and the
// run's status is 255. In tiles, a tile of the third of five cells (the
// fifth is read in a group of its own); in strips, a strip of the south
// one of two.
TEST(GeoTiffBounds, DamagedBlockCostsOnlyTheCellsItFeeds) {
    NEED_GDAL();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int block_x, block_y;  // the damaged block's, in blocks
        std::vector<std::pair<int, int>> cells;  // (south, west), in the order of their lines
        std::size_t damaged;   // which of them
        std::string out;
    };
    const std::string reading = "Reading \"m.tif\"... 25%... 50%... 75%...  Done!\n";
    const Case cases[] = {
        {"tiles",
         {"--x0=-78*D+3*S", "--y0=35*D-3*S", "--cols", "6000", "--rows", "1200", "--co", "TILED=YES", "--co",
          "BLOCKXSIZE=240", "--co", "BLOCKYSIZE=240"},
         12, 2,
         {{34, -78}, {34, -77}, {34, -76}, {34, -75}, {34, -74}},
         2,
         reading + "Writing \"34:35:77:78.elv\"... Done!\nWriting \"34:35:76:77.elv\"... Done!\n"
                   "Writing \"34:35:74:75.elv\"... Done!\n" + reading + "Writing \"34:35:73:74.elv\"... Done!\n"},
        {"strips",
         {"--x0=-78*D+3*S", "--y0=36*D-3*S", "--cols", "1200", "--rows", "2400", "--co", "BLOCKYSIZE=16"},
         0, 100,
         {{35, -78}, {34, -78}},
         1,
         reading + "Writing \"35:36:77:78.elv\"... Done!\nReading \"m.tif\"... 25%...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"--dx=3*S", "--dy=3*S", "--co", "COMPRESS=DEFLATE"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        geotiff_raster(dir / "whole.tif", args);
        std::vector<std::string> expected;
        for (const auto& [south, west] : c.cells) expected.push_back(expected_tile(dir, south, west, {dir / "whole.tif"}));
        std::filesystem::copy_file(dir / "whole.tif", dir / "m.tif");
        const ProcessResult damaged = python(
            {"-c",
             "import sys\n"
             "from osgeo import gdal\n"
             "ds = gdal.Open(sys.argv[1])\n"
             "offset = int(ds.GetRasterBand(1).GetMetadataItem('BLOCK_OFFSET_%s_%s' % (sys.argv[2], sys.argv[3]),\n"
             "                                                 'TIFF'))\n"
             "ds = None\n"
             "with open(sys.argv[1], 'r+b') as f:\n"
             "    f.seek(offset)\n"
             "    f.write(b'\\xff\\xff')\n",
             dir / "m.tif", std::to_string(c.block_x), std::to_string(c.block_y)});
        ASSERT_EQ(damaged.status, 0) << damaged.err;
        const ProcessResult run = demtile_in(dir, {"m.tif"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, c.out);
        for (std::size_t k = 0; k < c.cells.size(); ++k) {
            const auto [south, west] = c.cells[k];
            const std::string name = std::to_string(south) + ":" + std::to_string(south + 1) + ":" +
                                     std::to_string(-west - 1) + ":" + std::to_string(-west) + ".elv";
            SCOPED_TRACE(name);
            if (k == c.damaged) {
                EXPECT_FALSE(std::filesystem::exists(dir / name));
                EXPECT_EQ(run.err.rfind("*** \"m.tif\": " + name + " is not written: libtiff: ", 0), 0u) << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            } else {
                EXPECT_EQ(first_difference(read_file(dir / name), expected[k]), "");
            }
        }
    }
}
