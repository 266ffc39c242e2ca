// The GDAL input: the module opened only where a file needs it, the same
// tiles as the native readers where both read a file, the formats only
// GDAL reads, and the rasters it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include "demtile_tests.h"

namespace {

// The names in the folder `path`, sorted.
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A 3" raster of the fixture's known surface over the cell 34:35:77:78,
// point-registered, Int16 with voids of -500.
void surface_raster(const TempDir& dir, const std::string& name, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows",
                                     "1201", "--voids", "211", "--void-value=-500", "--nodata=-500", "--type", "Int16"};
    args.insert(args.end(), options.begin(), options.end());
    geotiff_raster(dir / name, args);
}

// The program's own needs: no libgdal, whichever way it is linked.
TEST(GdalModule, ProgramNeedsNoGdal) {
    const ProcessResult needs = run_program({"/bin/sh", "-c", std::string("readelf -d '") + DEMTILE_PROGRAM + "'"});
    if (needs.status != 0) GTEST_SKIP() << "no readelf";
    EXPECT_EQ(needs.out.find("libgdal"), std::string::npos) << needs.out;
    EXPECT_EQ(needs.out.find("libproj"), std::string::npos) << needs.out;
}

// A run on the native readers never opens the module, nor libgdal; a run
// that needs GDAL opens both. The dynamic loader tells what it loads.
TEST(GdalModule, OpenedOnlyWhereAFileNeedsIt) {
    NEED_MODULE();
    TempDir dir;
    surface_raster(dir, "r.tif");
    ASSERT_TRUE(shell(dir, "gdalbuildvrt -q r.vrt r.tif && gdal_translate -q -of AAIGrid r.tif r.asc"));
    ProcessOptions options;
    const std::vector<std::string> loader = {"/usr/bin/env", "LD_DEBUG=files", DEMTILE_PROGRAM, "-q"};
    auto run = [&](const std::string& file) {
        std::vector<std::string> args = loader;
        args.push_back(file);
        options.directory = dir.path();
        return run_program(args, options);
    };
    const ProcessResult native = run("r.tif");
    ASSERT_EQ(native.status, 0) << native.err;
    if (native.err.find("file=") == std::string::npos) GTEST_SKIP() << "a static program: no loader to ask";
    EXPECT_EQ(native.err.find("demtile-gdal.so"), std::string::npos);
    EXPECT_EQ(native.err.find("libgdal"), std::string::npos);
    for (const char* file : {"r.vrt", "r.asc"}) {
        SCOPED_TRACE(file);
        const ProcessResult through_gdal = run(file);
        ASSERT_EQ(through_gdal.status, 0) << through_gdal.err;
        EXPECT_NE(through_gdal.err.find("demtile-gdal.so"), std::string::npos);
        EXPECT_NE(through_gdal.err.find("libgdal.so"), std::string::npos);
    }
}

// Where both read a file, the native reader and GDAL's give the same tile,
// byte for byte: DEMs, SRTM tiles and GeoTIFFs of every layout.
TEST(GdalInput, SameTilesAsTheNativeReaders) {
    NEED_MODULE();
    struct Case {
        const char* name;
        std::string file;                // in the case's folder
        std::vector<std::string> tiff;   // the GeoTIFF fixture's arguments, where it is one
        const char* command = "";        // or the shell's command that makes it
    };
    const std::vector<std::string> grid = {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201",
                                           "--rows", "1201", "--voids", "211", "--void-value=-500", "--nodata=-500"};
    auto tiff = [&](std::vector<std::string> options) {
        std::vector<std::string> args = grid;
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    const std::string real = ELEVATION_DATA;
    const std::vector<Case> cases = {
        // (A DEM whose datum field is blank is NAD27's to GDAL, which shifts
        // it; demtile's reader takes a DEM's positions as they are.)
        {"a USGS DEM on WGS 84, as GDAL writes one", "w.dem", {}, "gdal_translate -q -of USGSDEM r.tif w.dem"},
        {"the real SRTM-3 tile N44W072", "N44W072.hgt", {}, "unzip -q \"$DATA/N44W072.hgt.zip\""},
        {"the real SRTM GeoTIFF N46E008 of USGS EarthExplorer", "N46E008.tif", {}, "unzip -q \"$DATA/N46E008.zip\""},
        {"an SRTM-3 tile GDAL writes", "N34W078.hgt", {}, "gdal_translate -q -of SRTMHGT r.tif N34W078.hgt"},
        {"Int16, striped, uncompressed", "r.tif", tiff({"--type", "Int16"})},
        {"Int16, LZW, tiled", "r.tif", tiff({"--type", "Int16", "--co", "COMPRESS=LZW", "--co", "PREDICTOR=2", "--co",
                                             "TILED=YES", "--co", "BLOCKXSIZE=128", "--co", "BLOCKYSIZE=128"})},
        {"Float32, DEFLATE, tiled", "r.tif", tiff({"--co", "COMPRESS=DEFLATE", "--co", "PREDICTOR=3", "--co", "TILED=YES"})},
        {"Float32, one strip", "r.tif", tiff({"--co", "COMPRESS=DEFLATE", "--co", "BLOCKYSIZE=1201"})},
        {"Float64, strips of 7 rows", "r.tif", tiff({"--type", "Float64", "--co", "COMPRESS=PACKBITS", "--co", "BLOCKYSIZE=7"})},
        {"Int32, ZSTD", "r.tif", tiff({"--type", "Int32", "--co", "COMPRESS=ZSTD"})},
        {"UInt16", "r.tif", tiff({"--type", "UInt16"})},
        {"BigTIFF", "r.tif", tiff({"--co", "BIGTIFF=YES", "--co", "TILED=YES"})},
        {"area-registered", "r.tif", tiff({"--area"})},
        {"longitudes from 0 to 360", "r.tif", tiff({"--x0=282*D"})},
        {"a transformation rounded to 9 decimals", "r.tif", tiff({"--round", "9"})},
        {"Int32 in decimeters, scale and offset", "r.tif", tiff({"--type", "Int32", "--scale", "0.1", "--offset", "-100"})},
        {"sparse tiles", "r.tif", tiff({"--co", "TILED=YES", "--co", "SPARSE_OK=TRUE", "--blank", "0:512,256:768"})},
        {"big-endian", "r.tif", tiff({"--type", "Int16", "--co", "ENDIANNESS=BIG", "--co", "COMPRESS=DEFLATE"})},
        {"1 arc-second, as SRTM-1 and 3DEP", "r.tif",
         {"--x0=-78*D", "--y0=35*D", "--dx=1*S", "--dy=1*S", "--cols", "3601", "--rows", "3601"}},
        {"6 arc-second columns north of 50", "r.tif",
         {"--x0=-78*D", "--y0=61*D", "--dx=6*S", "--dy=3*S", "--cols", "601", "--rows", "1201"}},
        {"a mosaic of 2 x 2 cells", "r.tif",
         {"--x0=-78*D", "--y0=36*D", "--dx=3*S", "--dy=3*S", "--cols", "2401", "--rows", "2401"}},
        {"a Copernicus tile, its edges void", "Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif",
         {"--x0=-78*D", "--y0=35*D", "--dx=1*S", "--dy=1*S", "--cols", "3600", "--rows", "3600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "native");
        std::filesystem::create_directory(dir / "gdal");
        if (!c.tiff.empty()) {
            geotiff_raster(dir / c.file, c.tiff);
        } else {
            if (std::string(c.command).find("r.tif") != std::string::npos) surface_raster(dir, "r.tif");
            ASSERT_TRUE(shell(dir, "DATA='" + real + "'; " + c.command));
        }
        const ProcessResult native = demtile_in(dir, {"-q", "-d", "native", c.file});
        const ProcessResult gdal = demtile_in(dir, {"-q", "-d", "gdal", "--reader=gdal", c.file});
        ASSERT_EQ(native.status, 0) << native.err;
        ASSERT_EQ(gdal.status, 0) << gdal.err;
        EXPECT_EQ(gdal.err, native.err);
        const std::vector<std::string> tiles = names_in(dir / "native");
        ASSERT_FALSE(tiles.empty());
        EXPECT_EQ(names_in(dir / "gdal"), tiles);
        for (const std::string& tile : tiles)
            EXPECT_EQ(first_difference(read_file(dir / ("gdal/" + tile)), read_file(dir / ("native/" + tile))), "")
                << tile;
    }
}

}  // namespace

namespace {

// Each format only GDAL reads, written by GDAL from a raster of the known
// surface, gives the tile the surface gives.
TEST(GdalInput, FormatsOnlyGdalReads) {
    NEED_MODULE();
    struct Case {
        const char* name;
        const char* file;
        const char* command;  // makes `file` from r.tif
    };
    const Case cases[] = {
        {"DTED level 1", "n34.dt1", "gdal_translate -q -of DTED r.tif n34.dt1"},
        {"ESRI ASCII grid", "r.asc", "gdal_translate -q -of AAIGrid r.tif r.asc"},
        {"ERDAS Imagine", "r.img", "gdal_translate -q -of HFA r.tif r.img"},
        {"BIL with its .hdr", "r.bil", "gdal_translate -q -of EHdr r.tif r.bil"},
        {"netCDF", "r.nc", "gdal_translate -q -of netCDF r.tif r.nc"},
        {"a virtual raster", "r.vrt", "gdalbuildvrt -q r.vrt r.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        surface_raster(dir, "r.tif");
        ASSERT_TRUE(shell(dir, c.command));
        const std::string expected = expected_tile(dir, 34, -78, {dir / "r.tif"});
        // And GDAL's reading of the file itself, which it wrote losslessly.
        EXPECT_EQ(first_difference(expected_tile(dir, 34, -78, {dir / c.file}), expected), "");
        const ProcessResult run = demtile_in(dir, {c.file});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(c.file, {"34:35:77:78.elv"}));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "34:35:77:78.elv"), expected), "");
    }
}

// The real SRTM GeoTIFF of the Swiss Alps (tests/data/elevation), written
// by GDAL into each format only GDAL reads, gives the tile that demtile's
// own reader gives of the GeoTIFF.
TEST(GdalInput, RealElevationsThroughEachFormat) {
    NEED_MODULE();
    TempDir dir;
    std::filesystem::create_directory(dir / "native");
    std::filesystem::create_directory(dir / "t");
    ASSERT_TRUE(shell(dir, "unzip -q '" + std::string(ELEVATION_DATA) + "/N46E008.zip' && "
                           "gdal_translate -q -of DTED N46E008.tif n46.dt1 && "
                           "gdal_translate -q -of AAIGrid N46E008.tif n46.asc && "
                           "gdal_translate -q -of EHdr N46E008.tif n46.bil && "
                           "gdal_translate -q -of netCDF N46E008.tif n46.nc && gdalbuildvrt -q n46.vrt N46E008.tif"));
    const ProcessResult native = demtile_in(dir, {"-q", "-d", "native", "N46E008.tif"});
    ASSERT_EQ(native.status, 0) << native.err;
    const std::string expected = read_file(dir / "native/46:47:-9:-8.elv");
    ASSERT_FALSE(expected.empty());
    for (const char* file : {"n46.dt1", "n46.asc", "n46.bil", "n46.nc", "n46.vrt"}) {
        SCOPED_TRACE(file);
        const ProcessResult run = demtile_in(dir, {"-q", "-d", "t", file});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(first_difference(read_file(dir / "t/46:47:-9:-8.elv"), expected), "");
        std::filesystem::remove(dir / "t/46:47:-9:-8.elv");
    }
}

// Elevations in feet are converted to meters, with a note; other units,
// images and rasters that do not say where they lie are refused by what
// they are.
TEST(GdalInput, UnitsAndRefusals) {
    NEED_MODULE();
    TempDir dir;
    surface_raster(dir, "r.tif");  // whole meters, so that feet and back round to them
    // The surface in feet: each value x 1/0.3048, as feet.
    // The surface in feet (each value / 0.3048), in kilometers, as 8-bit
    // samples, as an image's color bands, and without a coordinate system.
    ASSERT_TRUE(shell(dir, "/usr/bin/python3 - <<'END'\n"
                           "from osgeo import gdal\n"
                           "import numpy as np\n"
                           "src = gdal.Open('r.tif')\n"
                           "a = src.GetRasterBand(1).ReadAsArray().astype(np.float64)\n"
                           "hfa = gdal.GetDriverByName('HFA')\n"
                           "def make(name, values, kind=gdal.GDT_Float32, bands=1, unit='', srs=True, rotate=False):\n"
                           "    d = hfa.Create(name, src.RasterXSize, src.RasterYSize, bands, kind)\n"
                           "    t = list(src.GetGeoTransform())\n"
                           "    if rotate: t[2] = t[4] = 1e-5\n"
                           "    d.SetGeoTransform(t)\n"
                           "    if srs: d.SetProjection(src.GetProjection())\n"
                           "    for k in range(bands):\n"
                           "        b = d.GetRasterBand(k + 1)\n"
                           "        b.WriteArray(values)\n"
                           "        if kind != gdal.GDT_Byte: b.SetNoDataValue(-500)\n"
                           "        if bands == 3: b.SetColorInterpretation(gdal.GCI_RedBand + k)\n"
                           "    if unit: d.GetRasterBand(1).SetUnitType(unit)\n"
                           "feet = np.where(a == -500, -500, a / 0.3048)\n"
                           "make('feet.img', feet, unit='ft')\n"
                           "make('km.img', np.where(a == -500, -500, a / 1000), unit='km')\n"
                           "make('mask.img', np.mod(a, 256), gdal.GDT_Byte)\n"
                           "make('rgb.img', np.mod(a, 256), gdal.GDT_Byte, bands=3)\n"
                           "make('bare.img', a, srs=False)\n"
                           "make('rotated.img', a, rotate=True)\n"
                           "END"));
    const std::string expected = expected_tile(dir, 34, -78, {dir / "r.tif"});
    const ProcessResult feet = demtile_in(dir, {"-q", "feet.img"});
    ASSERT_EQ(feet.status, 0) << feet.err;
    EXPECT_EQ(feet.err, "*** \"feet.img\": warning: its elevations are in feet, converted to meters (x 0.3048)\n");
    EXPECT_EQ(first_difference(read_file(dir / "34:35:77:78.elv"), expected), "");
    struct Refusal {
        const char* file;
        const char* text;
    };
    const Refusal refusals[] = {
        {"km.img", "a raster whose elevations are in \"km\"; only elevations in meters or feet are converted"},
        {"mask.img", "a raster of 8-bit samples (a mask or an image, not elevations); only elevation rasters of 16 bits "
                     "or more are converted"},
        {"rgb.img", "a raster of 3 color bands (an image, not elevations); only elevation rasters are converted"},
        {"bare.img", "a raster with no coordinate system; only rasters that say where they lie are converted"},
        {"rotated.img", "a rotated raster (its transformation turns or shears the grid); only rasters whose rows run "
                        "along the parallels are converted"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.file);
        const ProcessResult run = demtile_in(dir, {"-q", r.file});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, std::string("*** \"") + r.file + "\": " + r.text + "\n");
    }
}

// Nothing in a file runs code or reaches beyond the files: a VRT's pixel
// function, a source that is a device, a FIFO or a virtual file system
// path, and VRTs nested past the bound are refused unopened.
TEST(GdalInput, VirtualRastersHeldToFiles) {
    NEED_MODULE();
    TempDir dir;
    surface_raster(dir, "r.tif");
    ASSERT_TRUE(shell(dir, "gdalbuildvrt -q r.vrt r.tif && mkfifo fifo && "
                           "sed 's|r.tif<|/dev/zero<|; s|relativeToVRT=\"1\"|relativeToVRT=\"0\"|' r.vrt > device.vrt && "
                           "sed 's|r.tif<|fifo<|' r.vrt > fifo.vrt && "
                           "sed 's|r.tif<|/vsicurl/http://127.0.0.1:9/r.tif<|; s|relativeToVRT=\"1\"|relativeToVRT=\"0\"|' "
                           "r.vrt > network.vrt && "
                           "sed 's|<VRTRasterBand |<VRTRasterBand subClass=\"VRTDerivedRasterBand\" |; "
                           "s|</VRTRasterBand>|<PixelFunctionType>f</PixelFunctionType><PixelFunctionLanguage>Python"
                           "</PixelFunctionLanguage><PixelFunctionCode>import os</PixelFunctionCode></VRTRasterBand>|' "
                           "r.vrt > code.vrt && "
                           "cp r.vrt v1.vrt && for n in 2 3 4 5; do gdalbuildvrt -q v$n.vrt v$((n - 1)).vrt; done && "
                           "cp v4.vrt v4.tif && sed 's|v4.vrt<|v4.tif<|' v5.vrt > named.vrt"));
    // Four deep is read; five is refused.
    const ProcessResult deep = demtile_in(dir, {"-q", "v4.vrt"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    // GDAL's settings are the program's: the environment's are not taken
    // (here they would skip the drivers, run Python, allow no file).
    ProcessOptions in_dir;
    in_dir.directory = dir.path();
    const ProcessResult exported =
        run_program({"/usr/bin/env", "GDAL_SKIP=VRT GTiff", "GDAL_VRT_ENABLE_PYTHON=YES", "GDAL_CACHEMAX=0",
                     "CPL_VSIL_CURL_ALLOWED_EXTENSIONS=.none", DEMTILE_PROGRAM, "-q", "v4.vrt"},
                    in_dir);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    const std::string vrt_source = "a virtual raster (VRT) whose source \"";
    struct Refusal {
        const char* file;
        std::string text;
    };
    const Refusal refusals[] = {
        {"device.vrt", vrt_source + "/dev/zero\" is not a regular file (a FIFO, a device or a directory is never read "
                                    "as a source)"},
        {"fifo.vrt", vrt_source + "fifo\" is not a regular file (a FIFO, a device or a directory is never read as a "
                                  "source)"},
        {"network.vrt", vrt_source + "/vsicurl/http://127.0.0.1:9/r.tif\" is a virtual file system path (/vsi...); "
                                     "only files are read as sources"},
        {"code.vrt", "a virtual raster (VRT) that holds code (a pixel function); no code in a file is run"},
        {"v5.vrt", "a virtual raster (VRT) nested more than 4 deep"},
        // A VRT is known by its content, whatever its name.
        {"named.vrt", "a virtual raster (VRT) nested more than 4 deep"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.file);
        const ProcessResult run = demtile_in(dir, {"-q", r.file});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, std::string("*** \"") + r.file + "\": " + r.text + "\n");
    }
}

}  // namespace

namespace {

// The tiles written into `folder` of `dir`, by name.
std::vector<std::pair<std::string, std::string>> tiles_in(const TempDir& dir, const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> tiles;
    for (const std::string& name : names_in(dir / folder)) tiles.emplace_back(name, read_file(dir / (folder + "/" + name)));
    return tiles;
}

// The same tiles, by name, each compared without printing megabytes.
void expect_same_tiles(const std::vector<std::pair<std::string, std::string>>& actual,
                       const std::vector<std::pair<std::string, std::string>>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_EQ(actual[k].first, expected[k].first);
        EXPECT_EQ(first_difference(actual[k].second, expected[k].second), "") << expected[k].first;
    }
}

// A VRT over four Copernicus tiles gives the four tiles that the tiles
// give together, each edge taken from the tile beside it.
TEST(GdalMosaics, AVrtOverCopernicusTilesGivesTheirTiles) {
    NEED_MODULE();
    TempDir dir;
    for (const char* folder : {"tiles", "mosaic"}) std::filesystem::create_directory(dir / folder);
    std::vector<std::string> names;
    for (int south : {34, 35})
        for (int west : {78, 77}) {
            const std::string name = "Copernicus_DSM_COG_10_N" + std::to_string(south) + "_00_W0" + std::to_string(west) +
                                     "_00_DEM.tif";
            // As Copernicus lays them out: the first sample on the north-west
            // corner, the south row and the east column the neighbours'.
            geotiff_raster(dir / name, {"--x0=-" + std::to_string(west) + "*D", "--y0=" + std::to_string(south + 1) + "*D",
                                        "--dx=1*S", "--dy=1*S", "--cols", "3600", "--rows", "3600", "--voids", "97",
                                        "--void-value=-500", "--nodata=-500"});
            names.push_back(name);
        }
    std::string list;
    for (const std::string& name : names) list += " " + name;
    ASSERT_TRUE(shell(dir, "gdalbuildvrt -q mosaic.vrt" + list));
    std::vector<std::string> args = {"-q", "-d", "tiles"};
    args.insert(args.end(), names.begin(), names.end());
    const ProcessResult apart = demtile_in(dir, args);
    ASSERT_EQ(apart.status, 0) << apart.err;
    const ProcessResult together = demtile_in(dir, {"-q", "-d", "mosaic", "mosaic.vrt"});
    ASSERT_EQ(together.status, 0) << together.err;
    const auto tiles = tiles_in(dir, "tiles");
    ASSERT_EQ(tiles.size(), 4u);
    expect_same_tiles(tiles_in(dir, "mosaic"), tiles);
    // The interior edges hold data; the outer ones, beyond the mosaic, are void.
    EXPECT_EQ(together.err,
              "*** \"mosaic.vrt\": warning: the east column of 35:36:76:77.elv is void: the raster ends short of 76 W\n"
              "*** \"mosaic.vrt\": warning: the south row of 34:35:77:78.elv is void: the raster ends short of 34 N\n"
              "*** \"mosaic.vrt\": warning: the south row of 34:35:76:77.elv is void: the raster ends short of 34 N\n"
              "*** \"mosaic.vrt\": warning: the east column of 34:35:76:77.elv is void: the raster ends short of 76 W\n");
}

// A mosaic converted in slices of cells (--cells, --bounds) gives, slice by
// slice, the tiles it gives whole; --partial also gives the cells it
// covers in part, void beyond it.
TEST(GdalMosaics, SlicesAndPartialCells) {
    NEED_MODULE();
    TempDir dir;
    for (const char* folder : {"whole", "slices", "bounds", "partial"}) std::filesystem::create_directory(dir / folder);
    // 3 x 2 cells from 34 N 78 W, and half a cell more to the east.
    geotiff_raster(dir / "r.tif", {"--x0=-78*D", "--y0=36*D", "--dx=3*S", "--dy=3*S", "--cols", "4201", "--rows",
                                   "2401", "--type", "Int16", "--co", "TILED=YES"});
    ASSERT_TRUE(shell(dir, "gdalbuildvrt -q r.vrt r.tif"));
    const ProcessResult whole = demtile_in(dir, {"-q", "-d", "whole", "r.vrt"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto tiles = tiles_in(dir, "whole");
    ASSERT_EQ(tiles.size(), 6u);
    for (const char* slice : {"N34W078:N34W076", "--cells=N35W076:N35W078"}) {
        const std::string option = slice;
        std::vector<std::string> args = {"-q", "-d", "slices"};
        if (option.rfind("--", 0) == 0) args.push_back(option);
        else args.insert(args.end(), {"--cells", option});
        args.push_back("r.vrt");
        const ProcessResult run = demtile_in(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    expect_same_tiles(tiles_in(dir, "slices"), tiles);
    for (const std::vector<std::string>& bounds : std::vector<std::vector<std::string>>{{"34", "-78", "35.5", "-74.2"},
                                                                                        {"35", "-78.5", "36", "-75"}}) {
        std::vector<std::string> args = {"-q", "-d", "bounds", "--bounds"};
        args.insert(args.end(), bounds.begin(), bounds.end());
        args.push_back("r.tif");
        const ProcessResult run = demtile_in(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    expect_same_tiles(tiles_in(dir, "bounds"), tiles);
    // A slice of none of its cells passes it over; so it does an SRTM tile
    // outside the slice, once read.
    std::filesystem::create_directory(dir / "none");
    const ProcessResult none = demtile_in(dir, {"-q", "-d", "none", "--cells", "S10E010:S09E011", "r.vrt"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, "*** \"r.vrt\": passed over: none of its cells lies within the cells asked for (--cells, "
                        "--bounds)\n");
    ASSERT_TRUE(shell(dir, "unzip -q '" + std::string(ELEVATION_DATA) + "/N44W072.hgt.zip'"));
    const ProcessResult srtm = demtile_in(dir, {"-q", "-d", "none", "--bounds", "34", "-78", "36", "-75", "N44W072.hgt"});
    EXPECT_EQ(srtm.status, 0);
    EXPECT_EQ(srtm.err, "*** \"N44W072.hgt\": passed over: none of its cells lies within the cells asked for "
                        "(--cells, --bounds)\n");
    EXPECT_TRUE(names_in(dir / "none").empty());

    const ProcessResult partial = demtile_in(dir, {"-q", "-d", "partial", "--partial", "--cells", "N34W075:N34W075",
                                                   "r.vrt"});
    ASSERT_EQ(partial.status, 0) << partial.err;
    // Columns 0 to 599 of its 1200 lie beyond the raster (75 W to 74.5 W);
    // 600 columns of 1200 rows are void.
    EXPECT_EQ(partial.err, "*** \"r.vrt\": warning: 34:35:74:75.elv is written in part: the raster covers 720000 of "
                           "its 1440000 points, and the other 720000 (50%) are void\n");
    EXPECT_EQ(first_difference(read_file(dir / "partial/34:35:74:75.elv"), expected_tile(dir, 34, -75, {dir / "r.tif"})),
              "");
}

}  // namespace

namespace {

// A raster in a projection, or on another datum, gives each tile point
// the bilinear mean of the samples around where PROJ puts it in the
// raster's system (a NAD27 raster's points shifted by the datum, some
// 20 m here); with --average, the mean of the samples within its 3" cell.
// The expected tiles are computed with osr and numpy.
TEST(GdalProjections, PointsTransformedIntoTheRastersSystem) {
    NEED_MODULE();
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> raster;  // gdal_fixture.py raster's options
        bool average = false;
    };
    const Case cases[] = {
        {"a UTM GeoTIFF at 30 m", "utm.tif", {"--srs", "EPSG:32617", "--spacing", "30"}},
        {"a UTM raster at 30 m in ERDAS Imagine", "utm.img", {"--srs", "EPSG:32617", "--spacing", "30", "--format", "HFA"}},
        {"a NAD27 GeoTIFF at 3 arc-seconds", "nad27.tif", {"--srs", "EPSG:4267", "--spacing", "0.000833333333333333"}},
        {"a UTM GeoTIFF at 20 m, averaged", "fine.tif", {"--srs", "EPSG:32617", "--spacing", "20"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"raster", dir / c.file, "--south", "34", "--west", "-81"};
        args.insert(args.end(), c.raster.begin(), c.raster.end());
        ASSERT_TRUE(gdal_fixture(args));
        std::vector<std::string> expect = {"expect", dir / "expected.elv", "--south", "34", "--west", "-81"};
        if (c.average) expect.push_back("--average");
        expect.push_back(dir / c.file);
        ASSERT_TRUE(gdal_fixture(expect));
        std::vector<std::string> run_args = {"-q", c.file};
        if (c.average) run_args.insert(run_args.begin(), "--average");
        const ProcessResult run = demtile_in(dir, run_args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(names_in(dir.path()).size(), 3u);  // the raster, the expected tile and the one tile
        EXPECT_EQ(first_difference(read_file(dir / "34:35:80:81.elv"), read_file(dir / "expected.elv")), "");
    }
}

// A projected raster's cells covered in part, with --partial; the native
// reader refuses it.
TEST(GdalProjections, PartialCellsAndTheNativeRefusal) {
    NEED_MODULE();
    TempDir dir;
    ASSERT_TRUE(gdal_fixture({"raster", dir / "utm.tif", "--south", "34", "--west", "-81", "--srs", "EPSG:32617",
                              "--spacing", "90"}));
    const ProcessResult native = demtile_in(dir, {"-q", "--reader=native", "utm.tif"});
    EXPECT_EQ(native.status, 255);
    EXPECT_EQ(native.err, "*** \"utm.tif\": a projected raster (EPSG 32617); only rasters in latitude and longitude "
                          "are converted\n");
    const ProcessResult partial = demtile_in(dir, {"-q", "--partial", "--cells", "N34W081:N34W080", "utm.tif"});
    ASSERT_EQ(partial.status, 0) << partial.err;
    EXPECT_NE(partial.err.find("*** \"utm.tif\": warning: 34:35:79:80.elv is written in part: the raster covers "),
              std::string::npos)
        << partial.err;
    ASSERT_TRUE(gdal_fixture({"expect", dir / "expected.elv", "--south", "34", "--west", "-80", dir / "utm.tif"}));
    EXPECT_EQ(first_difference(read_file(dir / "34:35:79:80.elv"), read_file(dir / "expected.elv")), "");
}

}  // namespace

namespace {

// A global grid's kind, coarser than the tile's points (GTOPO30's 30" BIL,
// GEBCO's 15"), is converted through GDAL with a warning, each point the
// bilinear mean of the samples around it; the same raster as a GeoTIFF is
// refused by demtile's own reader.
TEST(GdalInput, CoarserGridsWithAWarning) {
    NEED_MODULE();
    TempDir dir;
    std::filesystem::create_directory(dir / "t");
    geotiff_raster(dir / "g.tif", {"--x0=-80*D", "--y0=37*D", "--dx=30*S", "--dy=30*S", "--cols", "241", "--rows",
                                   "241", "--type", "Int16"});
    ASSERT_TRUE(shell(dir, "gdal_translate -q -of EHdr g.tif g.bil"));
    const ProcessResult run = demtile_in(dir, {"-q", "-d", "t", "g.bil"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "*** \"g.bil\": warning: its samples are 30 x 30 arc-seconds apart, coarser than the tile's "
                       "points: the points between them are their bilinear means\n");
    EXPECT_EQ(names_in(dir / "t"), (std::vector<std::string>{"35:36:78:79.elv", "35:36:79:80.elv", "36:37:78:79.elv",
                                                             "36:37:79:80.elv"}));
    EXPECT_EQ(first_difference(read_file(dir / "t/35:36:79:80.elv"), expected_tile(dir, 35, -80, {dir / "g.tif"})), "");
    const ProcessResult native = demtile_in(dir, {"-q", "-d", "t", "g.tif"});
    EXPECT_EQ(native.status, 255);
    EXPECT_NE(native.err.find("coarser than the tile's points"), std::string::npos) << native.err;
}

}  // namespace
