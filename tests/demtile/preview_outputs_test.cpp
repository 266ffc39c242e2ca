// demtile --preview's outputs as a user takes them on: the PNG compressed,
// its world file read by GDAL, --preview-range's shared bands, and
// --no-clobber keeping the tiles and pictures already there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dem_fixture.h"
#include "picture/world_file.h"
#include "process.h"
#include "demtile_tests.h"

namespace {

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The PNG's image data, its IDAT chunks joined.
std::string image_data(const std::string& png) {
    std::string data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = be32(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, length);
        at += 12 + length;
    }
    return data;
}

std::string inflated(const std::string& data) {
    std::string out(1200 * 1201 + 1, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                         static_cast<uLong>(data.size())),
              Z_OK);
    out.resize(size);
    return out;
}

}  // namespace

// The picture is compressed: its rows, each as its difference from the row
// above (filter type 2), come to far less than their 1200 x 1201 bytes.
TEST(PreviewPng, RowsAreFilteredAndCompressed) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, fixtures::sample_elevation));
    ASSERT_EQ(demtile_in(dir, {"-q", "--preview", "in"}).status, 0);
    const std::string png = read_file(dir / "34:35:77:78.png");
    const std::string rows = inflated(image_data(png));
    ASSERT_EQ(rows.size(), 1200u * 1201);
    for (std::size_t row = 0; row < 1200; ++row) ASSERT_EQ(rows[row * 1201], '\2') << row;
    EXPECT_LT(png.size(), rows.size() * 30 / 100);
}

namespace {

std::string sample_dem_at(int west_degrees, int south_degrees, const fixtures::ElevationFunction& elevation) {
    fixtures::DemOptions options;
    options.south_west_x = west_degrees * 3600L;
    options.south_west_y = south_degrees * 3600L;
    return fixtures::make_dem(options, elevation);
}

int raised_elevation(int profile, int point) { return fixtures::sample_elevation(profile, point) + 900; }

// The PNG's tEXt chunk of `keyword`.
std::string png_text(const std::string& png, const std::string& keyword) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = be32(png, at);
        if (png.compare(at + 4, 4, "tEXt") == 0 && png.compare(at + 8, keyword.size() + 1, keyword + '\0') == 0)
            return png.substr(at + 9 + keyword.size(), length - keyword.size() - 1);
        at += 12 + length;
    }
    return "";
}

// A corner as gdalinfo prints it: "(  -77.9995833,  34.9995833)".
std::string corner(double longitude, double latitude) {
    char text[80];
    std::snprintf(text, sizeof text, "(%12.7f,%12.7f)", longitude, latitude);
    return text;
}

}  // namespace

// The world file beside each picture, read by gdalinfo with the PNG: the
// pixels' centres are the tile's points, so the picture's corners lie half
// a point (1.5 arc-seconds) east and south of the tile's bounds (it has the
// south row and the east column of points, not the north and the west).
TEST(PreviewWorldFile, GdalPlacesThePictureAtTheTilesBounds) {
    const std::string gdalinfo = find_on_path("gdalinfo");
    TempDir dir;
    struct Case {
        int west, south;  // east-positive degrees of the south-west corner
        std::string name;
    };
    const Case cases[] = {{-78, 34, "34:35:77:78"}, {-61, -35, "-35:-34:60:61"}, {10, 45, "45:46:-11:-10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::write_file(dir / "in.dem", sample_dem_at(c.west, c.south, fixtures::sample_elevation));
        ASSERT_EQ(demtile_in(dir, {"-q", "--preview", "in.dem"}).status, 0);
        const std::string world = read_file(dir / (c.name + ".pgw"));
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.15f\n%.15f\n%.15f\n%.15f\n%.15f\n%.15f\n", 3.0 / 3600, 0.0, 0.0,
                      -3.0 / 3600, c.west + 3.0 / 3600, c.south + 1 - 3.0 / 3600);
        EXPECT_EQ(world, expected);
        if (gdalinfo.empty()) continue;
        const ProcessResult info = run_program({gdalinfo, dir / (c.name + ".png")});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.name + ".pgw"), std::string::npos) << info.out;
        const double half = 1.5 / 3600;
        for (const std::string& line :
             {"Upper Left  " + corner(c.west + half, c.south + 1 - half), "Lower Left  " + corner(c.west + half, c.south - half),
              "Upper Right " + corner(c.west + 1 + half, c.south + 1 - half),
              "Lower Right " + corner(c.west + 1 + half, c.south - half)})
            EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    }
    EXPECT_EQ(png_text(read_file(dir / "34:35:77:78.png"), "Coordinates"),
              "WGS 84 (EPSG:4326), longitude east-positive and latitude in degrees; the world file beside the picture "
              "places its pixels' centres");
    if (gdalinfo.empty()) GTEST_SKIP() << "gdalinfo is not installed: the world file is not read back";
}

// --preview-range: two tiles of different ground drawn with the same
// bands, exaggeration and land, said on the console and, under -q, in the
// PNG's text; each tile's own bands otherwise.
TEST(PreviewRange, TilesOfARunShareTheirBands) {
    TempDir dir;
    fixtures::write_file(dir / "low.dem", sample_dem_at(-78, 34, fixtures::sample_elevation));
    fixtures::write_file(dir / "high.dem", sample_dem_at(-77, 34, raised_elevation));
    const std::string low = "34:35:77:78.png", high = "34:35:76:77.png";
    ASSERT_EQ(demtile_in(dir, {"-q", "--preview", "low.dem", "high.dem"}).status, 0);
    EXPECT_NE(png_text(read_file(dir / low), "Bands"), png_text(read_file(dir / high), "Bands"));

    const ProcessResult run = demtile_in(dir, {"--preview-range=0:2000", "low.dem", "high.dem"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 1 to 2000 m in 13 bands: the smallest round step that holds them is
    // 200 m; 2000 m over 1999 m is 1.
    const std::string legend = "Legend: bands from -100 0 1 200 400 600 800 1000 1200 1400 1600 1800 2000 2200 2400 m, "
                               "relief exaggerated 1 x; land of 1 to 2000 m, as --preview-range gives it\n";
    EXPECT_EQ(run.out, testing_support::transcript("low.dem", {"34:35:77:78.elv"}) + "Drawing \"" + low + "\"... Done!\n" +
                           legend + testing_support::transcript("high.dem", {"34:35:76:77.elv"}) + "Drawing \"" + high +
                           "\"... Done!\n" + legend);
    EXPECT_EQ(run.err, "");

    ASSERT_EQ(demtile_in(dir, {"-q", "--preview-range", "0:2000", "low.dem", "high.dem"}).out, "");
    for (const std::string& picture : {low, high}) {
        SCOPED_TRACE(picture);
        const std::string png = read_file(dir / picture);
        EXPECT_EQ(png_text(png, "Bands"), "-100 0 1 200 400 600 800 1000 1200 1400 1600 1800 2000 2200 2400");
        EXPECT_EQ(png_text(png, "Exaggeration"), "1");
        EXPECT_EQ(png_text(png, "Land"), "1 to 2000 m, as --preview-range gives it");
    }
}

// -n, --no-clobber: a tile that is there is kept as it is, with its
// picture and world file, and its file is passed over with a note (status
// 0); a cell without a tile is converted, and an older picture without its
// tile is replaced.
TEST(NoClobber, TileThereIsKeptWithItsPicture) {
    TempDir dir;
    fixtures::write_file(dir / "a.dem", sample_dem_at(-78, 34, fixtures::sample_elevation));
    fixtures::write_file(dir / "b.dem", sample_dem_at(-77, 34, fixtures::sample_elevation));
    fixtures::write_file(dir / "34:35:77:78.elv", "older tile\n");
    fixtures::write_file(dir / "34:35:77:78.png", "older picture\n");
    fixtures::write_file(dir / "34:35:77:78.pgw", "older world file\n");
    fixtures::write_file(dir / "34:35:76:77.png", "picture without its tile\n");
    const std::string kept_a = "*** \"a.dem\": passed over: 34:35:77:78.elv is there already, and --no-clobber keeps it\n";
    const std::string kept_b = "*** \"b.dem\": passed over: 34:35:76:77.elv is there already, and --no-clobber keeps it\n";
    for (const auto& [args, err] : {std::pair<std::vector<std::string>, std::string>{{"-n", "--preview", "a.dem", "b.dem"}, kept_a},
                                    {{"--no-clobber", "a.dem", "b.dem"}, kept_a + kept_b}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ProcessResult run = demtile_in(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(read_file(dir / "34:35:77:78.elv"), "older tile\n");
        EXPECT_EQ(read_file(dir / "34:35:77:78.png"), "older picture\n");
        EXPECT_EQ(read_file(dir / "34:35:77:78.pgw"), "older world file\n");
        EXPECT_EQ(read_file(dir / "34:35:76:77.elv").size(), 5245474u);
    }
    // The first run drew b's picture; the second, without --preview, kept
    // the tile it found, and so its picture.
    EXPECT_EQ(read_file(dir / "34:35:76:77.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:76:77.elv", "34:35:76:77.pgw", "34:35:76:77.png",
                                                      "34:35:77:78.elv", "34:35:77:78.pgw", "34:35:77:78.png", "a.dem",
                                                      "b.dem"}));
}

// Runs side by side on two products of one cell, all with -n: exactly one
// writes the tile, the others pass over their files, and the tile and the
// picture left are that one's.
TEST(NoClobber, RunsSideBySideLeaveOneProductsTile) {
    TempDir dir, expected_dir;
    const std::string a = sample_dem_at(-78, 34, fixtures::sample_elevation);
    const std::string b = sample_dem_at(-78, 34, raised_elevation);
    fixtures::write_file(dir / "a.dem", a);
    fixtures::write_file(dir / "b.dem", b);
    fixtures::write_file(expected_dir / "a.dem", a);
    fixtures::write_file(expected_dir / "b.dem", b);
    ASSERT_EQ(demtile_in(expected_dir, {"-q", "--preview", "a.dem"}).status, 0);
    const std::string a_tile = read_file(expected_dir / "34:35:77:78.elv");
    const std::string a_picture = read_file(expected_dir / "34:35:77:78.png");
    ASSERT_EQ(demtile_in(expected_dir, {"-q", "--preview", "b.dem"}).status, 0);
    const std::string b_tile = read_file(expected_dir / "34:35:77:78.elv");
    const std::string b_picture = read_file(expected_dir / "34:35:77:78.png");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (const char* name : {"34:35:77:78.elv", "34:35:77:78.png", "34:35:77:78.pgw"}) std::remove((dir / name).c_str());
        std::vector<ProcessResult> runs(4);
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < runs.size(); ++k)
            threads.emplace_back([&, k] { runs[k] = demtile_in(dir, {"-q", "-n", "--preview", k % 2 == 0 ? "a.dem" : "b.dem"}); });
        for (std::thread& thread : threads) thread.join();
        int kept = 0;
        for (const ProcessResult& run : runs) {
            EXPECT_EQ(run.status, 0) << run.err;
            if (!run.err.empty()) {
                ++kept;
                EXPECT_NE(run.err.find(": passed over: 34:35:77:78.elv is there already, and --no-clobber keeps it\n"),
                          std::string::npos)
                    << run.err;
            }
        }
        EXPECT_EQ(kept, 3);
        const std::string tile = read_file(dir / "34:35:77:78.elv");
        ASSERT_TRUE(tile == a_tile || tile == b_tile);
        EXPECT_TRUE(read_file(dir / "34:35:77:78.png") == (tile == a_tile ? a_picture : b_picture));
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.pgw", "34:35:77:78.png", "a.dem",
                                                          "b.dem"}));
    }
}

// The world files of pictures of the agencies' own files (tests/data/
// elevation/): the north-west pixel's centre and the pixel's size, from
// GDAL's own reading of each raster (its geotransform), never from
// demtile's, agree with the world file to a millionth of an arc-second.
TEST(PreviewWorldFile, RealFilesPlacedWhereGdalPlacesThem) {
    if (gdal_python().empty()) GTEST_SKIP() << "no python3 with GDAL's bindings (python3-gdal)";
    const std::string data = ELEVATION_DATA;
    struct Case {
        std::string input, raster, picture;
    };
    const Case cases[] = {{data + "/N44W072.hgt.zip", "/vsizip/" + data + "/N44W072.hgt.zip/N44W072.hgt", "44:45:71:72"},
                          {data + "/N46E008.zip", "/vsizip/" + data + "/N46E008.zip/N46E008.tif", "46:47:-9:-8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        ASSERT_EQ(demtile_in(dir, {"-q", "--preview", c.input}).status, 0);
        // The tile's north-west point is the raster's point a tile cell
        // (3 arc-seconds: `stride` samples) south and east of its corner.
        const ProcessResult gdal = run_program(
            {gdal_python(), "-c",
             "import sys\nfrom osgeo import gdal\nd = gdal.Open(sys.argv[1])\ng = d.GetGeoTransform()\n"
             "s = (d.RasterXSize - 1) // 1200\n"
             "print('%.12f %.12f %.12f %.12f' % (s * g[1], s * g[5], g[0] + (s + 0.5) * g[1], g[3] + (s + 0.5) * g[5]))",
             c.raster});
        ASSERT_EQ(gdal.status, 0) << gdal.err;
        double expected[4] = {};
        ASSERT_EQ(std::sscanf(gdal.out.c_str(), "%lf %lf %lf %lf", &expected[0], &expected[1], &expected[2], &expected[3]),
                  4)
            << gdal.out;
        double world[6] = {};
        const std::string text = read_file(dir / (c.picture + ".pgw"));
        ASSERT_EQ(std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &world[0], &world[1], &world[2], &world[3], &world[4],
                              &world[5]),
                  6)
            << text;
        const double tolerance = 1e-6 / 3600;
        EXPECT_NEAR(world[0], expected[0], tolerance);
        EXPECT_EQ(world[1], 0.0);
        EXPECT_EQ(world[2], 0.0);
        EXPECT_NEAR(world[3], expected[1], tolerance);
        EXPECT_NEAR(world[4], expected[2], tolerance);
        EXPECT_NEAR(world[5], expected[3], tolerance);
    }
}

// The world file's lines from the bounds the tile's name prints, whatever
// noise a DEM's corners carry, on either side of Greenwich and the equator.
TEST(PreviewWorldFile, LinesFromTheTilesNamedBounds) {
    struct Case {
        demtile::TileBounds bounds;
        const char* name;
        const char* west;  // the north-west pixel's centre, its longitude and latitude lines
        const char* north;
    };
    const Case cases[] = {
        {{33.9999999, 35.0000002, 76.99999, 78.0000001}, "34:35:77:78.pgw", "-77.999166666666667", "34.999166666666667"},
        {{0, 1, -1, 0.0000001}, "0:1:-1:-0.pgw", "0.000833333333333", "0.999166666666667"},
        {{-35, -34, 60, 61}, "-35:-34:60:61.pgw", "-60.999166666666667", "-34.000833333333333"},
        {{45, 46, -11, -10}, "45:46:-11:-10.pgw", "10.000833333333333", "45.999166666666667"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(demtile::world_file_name(c.bounds), c.name);
        EXPECT_EQ(demtile::world_file_text(c.bounds), std::string("0.000833333333333\n0.000000000000000\n0.000000000000000\n"
                                                                  "-0.000833333333333\n") +
                                                          c.west + "\n" + c.north + "\n")
            << c.name;
    }
}
