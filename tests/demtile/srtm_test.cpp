// The elevation files users download today: SRTM tiles, a DEM of the same
// ground and their compressed forms. GDAL writes the SRTM tiles and the DEM
// from one known grid; the gzip and zip tools compress them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "process.h"
#include "demtile_tests.h"
#include "known_ground.h"
#include "srtm/srtm.h"

using namespace known_ground;

namespace {

const std::string TILE = "34:35:77:78.elv";
const std::string DONE = "Reading \"%\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n";

std::string transcript(const std::string& name) {
    std::string text = DONE;
    text.replace(text.find('%'), 1, name);
    return text;
}

}  // namespace

// One grid written by GDAL as an SRTM-3 tile, an SRTM-1 tile and a USGS
// DEM: the three tiles, and those of their gzip and zip forms, are the same
// bytes, and they are the grid.
TEST(ElevationSources, SrtmTilesAndDemsOfOneGroundGiveOneTile) {
    const std::string gdal_translate = find_on_path("gdal_translate");
    if (gdal_translate.empty()) GTEST_SKIP() << "gdal_translate is not installed";
    TempDir dir;
    // 3-arc-second points from 35 N, 78 W (the north-west corner).
    write_raster(dir / "ground3", 1201, 1201, 3, 3, -78, 35, ground);
    // 1-arc-second points: every third one is the ground, the others not.
    write_raster(dir / "ground1", 3601, 3601, 1, 1, -78, 35, [](int north, int west) {
        if (north % 3 == 0 && west % 3 == 0) return ground(north / 3, west / 3);
        return 7000 + (north + west) % 100;
    });
    ASSERT_EQ(gdal(gdal_translate, {"-of", "SRTMHGT", "-a_srs", "EPSG:4326", dir / "ground3.bil", dir / "N34W078.hgt"}).status, 0);
    ASSERT_EQ(gdal(gdal_translate, {"-of", "SRTMHGT", "-a_srs", "EPSG:4326", dir / "ground1.bil", dir / "n34w078.SRTMGL1.hgt"}).status, 0);
    ASSERT_EQ(gdal(gdal_translate, {"-of", "USGSDEM", "-co", "PRODUCT=DEFAULT", "-co", "RESAMPLE=Nearest", "-a_srs",
                                    "EPSG:4326", dir / "ground3.bil", dir / "ground.dem"}).status, 0);
    ASSERT_EQ(std::filesystem::file_size(dir / "N34W078.hgt"), static_cast<std::uintmax_t>(demtile::SRTM3_BYTES));
    ASSERT_EQ(std::filesystem::file_size(dir / "n34w078.SRTMGL1.hgt"), static_cast<std::uintmax_t>(demtile::SRTM1_BYTES));
    const std::string expected = tile_of({"78", "34", "77", "35"}, ground);

    const std::string gzip = find_on_path("gzip"), zip = find_on_path("zip");
    ProcessOptions in_dir;
    in_dir.directory = dir.path();
    std::vector<std::string> files = {"N34W078.hgt", "n34w078.SRTMGL1.hgt", "ground.dem"};
    if (!gzip.empty()) {
        ASSERT_EQ(run_program({"/bin/sh", "-c", "gzip -k ground.dem && gzip -c N34W078.hgt > N34W078.hgt.gz"}, in_dir).status, 0);
        files.insert(files.end(), {"ground.dem.gz", "N34W078.hgt.gz"});
    }
    if (!zip.empty() && DEMTILE_ZIP) {  // a build without minizip reads no zip files
        ASSERT_EQ(run_program({"/bin/sh", "-c",
                               "zip -q N34W078.SRTMGL3.hgt.zip N34W078.hgt && zip -q ground.zip ground.dem && "
                               "mkdir -p tiles && cp n34w078.SRTMGL1.hgt tiles/ && zip -qr srtm1.zip tiles && "
                               "cp N34W078.hgt tile.hgt && zip -q N34W078.zip tile.hgt"},
                              in_dir).status,
                  0);
        // the last: an entry without a corner, in a zip with one
        files.insert(files.end(), {"N34W078.SRTMGL3.hgt.zip", "ground.zip", "srtm1.zip", "N34W078.zip"});
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TempDir out;
        ProcessResult run = demtile_in(out, {dir / file});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(dir / file));
        EXPECT_EQ(first_difference(read_file(out / TILE), expected), "");
        // With a picture to draw, an SRTM tile is read into the grid, not
        // into its rows of points: the same tile.
        if (file.find("hgt") != std::string::npos || file.find("srtm") != std::string::npos) {
            run = demtile_in(out, {"-q", "--preview", dir / file});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(first_difference(read_file(out / TILE), expected), "");
        }
    }
    if (!gzip.empty()) {
        // A gzip-compressed DEM on standard input, from a file and from a pipe.
        for (bool from_pipe : {false, true}) {
            TempDir out;
            ProcessOptions options;
            if (from_pipe)
                options.input = read_file(dir / "ground.dem.gz");
            else
                options.input_file = dir / "ground.dem.gz";
            ProcessResult run = demtile_in(out, {"-"}, options);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(first_difference(read_file(out / TILE), expected), "");
        }
    }
}

// The corner of an SRTM tile's name, and the names no tile can have: the
// tile south of the equator is S01, the one west of Greenwich W001.
TEST(ElevationSources, SrtmCornerFromTheName) {
    using demtile::CornerFault;
    struct Case {
        const char* name;
        CornerFault fault;
        demtile::TileBounds bounds;  // min_north, max_north, min_west, max_west
    };
    const Case cases[] = {
        {"N34W078.hgt", CornerFault::none, {34, 35, 77, 78}},
        {"n34w078.hgt", CornerFault::none, {34, 35, 77, 78}},
        {"N34W078.SRTMGL3.hgt", CornerFault::none, {34, 35, 77, 78}},
        {"S35W061.hgt", CornerFault::none, {-35, -34, 60, 61}},
        {"N45E010.hgt", CornerFault::none, {45, 46, -11, -10}},
        {"N00E000.hgt", CornerFault::none, {0, 1, -1, 0}},
        {"S01W001.hgt", CornerFault::none, {-1, 0, 0, 1}},
        {"N89E179.hgt", CornerFault::none, {89, 90, -180, -179}},
        {"S90W180.hgt", CornerFault::none, {-90, -89, 179, 180}},
        {"S00W078.hgt", CornerFault::no_latitude, {}},
        {"N90W078.hgt", CornerFault::no_latitude, {}},
        {"S91W078.hgt", CornerFault::no_latitude, {}},
        {"N34W000.hgt", CornerFault::no_longitude, {}},
        {"N34W181.hgt", CornerFault::no_longitude, {}},
        {"N34E180.hgt", CornerFault::no_longitude, {}},
        {"X34W078.hgt", CornerFault::missing, {}},
        {"N3XW078.hgt", CornerFault::missing, {}},
        {"tile.hgt", CornerFault::missing, {}},
        {"N34W07", CornerFault::missing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const demtile::SrtmCorner corner = demtile::srtm_corner(c.name);
        ASSERT_EQ(corner.fault, c.fault);
        if (c.fault != CornerFault::none) continue;
        EXPECT_EQ(corner.bounds.min_north, c.bounds.min_north);
        EXPECT_EQ(corner.bounds.max_north, c.bounds.max_north);
        EXPECT_EQ(corner.bounds.min_west, c.bounds.min_west);
        EXPECT_EQ(corner.bounds.max_west, c.bounds.max_west);
    }
}

// SRTM's void, -32768, becomes the tile's, -32767; the rows run north to
// south and the points west to east, big-endian.
TEST(ElevationSources, SrtmVoidsAndOrientation) {
    TempDir dir;
    std::string bytes(static_cast<std::size_t>(demtile::SRTM3_BYTES), '\0');
    auto put = [&](int north, int west, int value) {
        const std::size_t at = (static_cast<std::size_t>(north) * 1201 + static_cast<std::size_t>(west)) * 2;
        bytes[at] = static_cast<char>((value >> 8) & 0xFF);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    };
    put(1200, 1200, 1234);    // the south-east corner: tile row 0, column 0
    put(0, 0, -32768);        // the north-west corner: outside the tile
    put(1199, 1199, -32768);  // tile row 1, column 1: a void
    put(1200, 0, -5);         // the south-west corner: outside (column 1200)
    put(1200, 1, -7);         // tile row 0, column 1199
    fixtures::write_file(dir / "S01E000.hgt", bytes);
    ProcessResult run = demtile_in(dir, {"S01E000.hgt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tile = read_file(dir / "-1:0:-1:-0.elv");
    std::istringstream lines(tile);
    std::vector<std::string> first(1206);
    for (std::string& line : first) std::getline(lines, line);
    EXPECT_EQ(first[0], "-0");  // west edge, 0 east
    EXPECT_EQ(first[1], "-1");
    EXPECT_EQ(first[2], "-1");
    EXPECT_EQ(first[3], "0");
    EXPECT_EQ(first[4], "1234");
    EXPECT_EQ(first[4 + 1199], "-7");
    EXPECT_EQ(first[4 + 1200 + 1], "-32767");
}

// What cannot be converted faithfully is refused, each with what it holds:
// status 255 and no tile.
TEST(ElevationSources, RefusesWhatItCannotRead) {
    TempDir dir;
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    fixtures::write_file(dir / "wilmington-e", dem);
    fixtures::write_file(dir / "N34W078.hgt", std::string(static_cast<std::size_t>(demtile::SRTM3_BYTES), '\1'));
    fixtures::write_file(dir / "tile.hgt", std::string(static_cast<std::size_t>(demtile::SRTM3_BYTES), '\1'));
    fixtures::write_file(dir / "N35W078.hgt", std::string(1000, '\1'));
    fixtures::write_file(dir / "readme.txt", "not elevations\n");
    // (a build without minizip reads no zip files)
    const bool tools = !find_on_path("gzip").empty() && !find_on_path("zip").empty() && DEMTILE_ZIP;
    if (tools) {
        ProcessOptions in_dir;
        in_dir.directory = dir.path();
        ASSERT_EQ(run_program({"/bin/sh", "-c",
                               "gzip -c wilmington-e > wilmington-e.gz && "
                               "head -c 300000 wilmington-e.gz > cut.gz && "
                               "cp wilmington-e.gz corrupt.gz && printf 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX' | "
                               "dd of=corrupt.gz bs=1 seek=5000 conv=notrunc 2>/dev/null && "
                               "zip -q none.zip readme.txt && zip -q two.zip N34W078.hgt wilmington-e && "
                               "head -c 100000 two.zip > cut.zip"},
                              in_dir)
                      .status,
                  0);
    }
    struct Case {
        std::string file;
        bool needs_tools;
        ProcessOptions options;
        std::string out, err;
    };
    ProcessOptions srtm_on_input;
    srtm_on_input.input = std::string(static_cast<std::size_t>(demtile::SRTM3_BYTES), '\1');
    const std::string reading = "Reading \"%\"...\n";
    auto read_of = [&](const std::string& name) {
        std::string text = reading;
        text.replace(text.find('%'), 1, name);
        return text;
    };
    std::vector<Case> cases = {
        {"tile.hgt", false, {}, read_of("tile.hgt"),
         "*** \"tile.hgt\": an SRTM tile's name must begin with its south-west corner, such as N34W078 (\"tile.hgt\" does not)\n"},
        {"N35W078.hgt", false, {}, read_of("N35W078.hgt"),
         "*** \"N35W078.hgt\": an SRTM tile is 2884802 bytes (SRTM-3) or 25934402 (SRTM-1); this one is 1000\n"},
        {"-", false, srtm_on_input, read_of("-"),
         "*** \"-\": not a USGS DEM: the south-west corner longitude field holds no number (an SRTM tile is given by "
         "its name, which holds its corner)\n"},
    };
    if (tools) {
        ProcessOptions zip_piped;
        zip_piped.input = read_file(dir / "two.zip");
        cases.insert(cases.end(), {
            {"cut.gz", true, {}, read_of("cut.gz"), "*** \"cut.gz\": gzip: unexpected end of file\n"},
            {"corrupt.gz", true, {}, read_of("corrupt.gz"), ""},
            {"none.zip", true, {}, "",
             "*** \"none.zip\": the zip holds no elevation file (.hgt, .dem, .tif or a name without an extension): it holds "
             "\"readme.txt\"\n"},
            {"two.zip", true, {}, "",
             "*** \"two.zip\": the zip holds 2 elevation files, \"N34W078.hgt\" and \"wilmington-e\"; demtile converts a "
             "zip holding exactly one\n"},
            {"cut.zip", true, {}, "", "*** \"cut.zip\": a damaged or cut zip file: its directory, at its end, cannot be read\n"},
            {"-", true, zip_piped, "",
             "*** \"-\": a zip file can only be read from a file, not from a pipe: give its name\n"},
        });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir out;
        ProcessOptions options = c.options;
        ProcessResult run = demtile_in(out, {c.file == "-" ? "-" : dir / c.file}, options);
        EXPECT_EQ(run.status, 255);
        if (c.file == "cut.gz" || c.file == "corrupt.gz") {
            // as far as the marks of what was read
            EXPECT_EQ(run.out.rfind("Reading \"" + dir / c.file + "\"...", 0), 0u) << run.out;
            EXPECT_EQ(run.out.back(), '\n');
        } else if (c.file != "-") {
            std::string expected_out = c.out;
            if (!expected_out.empty()) expected_out = read_of(dir / c.file);
            EXPECT_EQ(run.out, expected_out);
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        if (c.err.empty()) {
            EXPECT_EQ(run.err.rfind("*** \"" + dir / c.file + "\": gzip: ", 0), 0u) << run.err;
        } else {
            std::string expected_err = c.err;
            if (c.file != "-") expected_err.replace(5, c.file.size(), dir / c.file);
            EXPECT_EQ(run.err, expected_err);
        }
        EXPECT_TRUE(entries(out).empty());
    }
}
