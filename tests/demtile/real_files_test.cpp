// demtile held to elevation files the agencies published (tests/data/
// elevation/, SOURCES.md there): the USGS's SRTM 3-arc-second GeoTIFF of
// N46 E008 (the Alps, 187 to 4173 m), zipped, and NASA's SRTM-3 tile
// N44W072, zipped as the SRTM tiles are distributed. The tile each should
// give is worked out by the fixture script from GDAL's own reading of the
// file (GDAL's GTiff and SRTMHGT drivers), never from demtile's; the
// packages the products ship them in (the ASTER GDEM's zip of _dem and
// _num, a tar) are made in the test from the real raster.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "demtile_tests.h"

namespace {

#define NEED_TOOLS()                                                                              \
    if (gdal_python().empty()) GTEST_SKIP() << "no python3 with GDAL's bindings (python3-gdal)"; \
    if (find_on_path("unzip").empty() || find_on_path("zip").empty()) GTEST_SKIP() << "no zip or unzip"

// The tile of the cell (south, west) from `raster`, as GDAL reads it.
std::string expected_tile(const TempDir& dir, int south, int west, const std::string& raster) {
    return testing_support::expected_tile(dir, south, west, {raster});
}

// The transcript of an input that gives one tile.
std::string transcript(const std::string& input, const std::string& tile) {
    return testing_support::transcript(input, {tile});
}

const std::string DATA = ELEVATION_DATA;

// Lines 5 on of a tile: its rows of points, south to north, each from
// east to west; `line` counts from 1 as sed does.
std::string tile_line(const std::string& tile, long line) {
    std::size_t at = 0;
    for (long k = 1; k < line; ++k) at = tile.find('\n', at) + 1;
    return tile.substr(at, tile.find('\n', at) - at);
}

}  // namespace

// The USGS's SRTM GeoTIFF, read from its zip (deflated: into memory), from
// a stored zip (in place), plain, in a tar, and as the ASTER GDEM's
// package names its elevations beside a count of scenes: the same tile,
// GDAL's reading of the raster, each time.
TEST(RealFiles, UsgsSrtmGeoTiffAsItIsPackaged) {
    NEED_TOOLS();
    TempDir dir;
    ASSERT_TRUE(shell(dir, "unzip -q " + DATA + "/N46E008.zip && mkdir t && zip -q -0 stored.zip N46E008.tif && "
                           "tar cf N46E008.tar N46E008.tif && cp N46E008.tif ASTGTMV003_N46E008_dem.tif"));
    const std::string expected = expected_tile(dir, 46, 8, dir / "N46E008.tif");
    // The independent reading's corners: the south-east point is the
    // raster's last sample (row 1200, column 1200), the north-west one (tile
    // row and column 1199) its second row's second, as gdallocationinfo reads them.
    const std::string locate = find_on_path("gdallocationinfo");
    ASSERT_FALSE(locate.empty()) << "no gdallocationinfo (gdal-bin)";
    const ProcessResult south_east = run_program({locate, "-valonly", dir / "N46E008.tif", "1200", "1200"});
    const ProcessResult north_west = run_program({locate, "-valonly", dir / "N46E008.tif", "1", "1"});
    ASSERT_EQ(south_east.status, 0) << south_east.err;
    EXPECT_EQ(tile_line(expected, 5) + "\n", south_east.out);
    EXPECT_EQ(tile_line(expected, 5 + 1199 * 1200 + 1199) + "\n", north_west.out);

    // Its count of scenes, as the ASTER GDEM's zip holds it beside.
    ASSERT_TRUE(shell(dir, "gdal_translate -q -ot Byte -scale 0 4200 0 60 N46E008.tif ASTGTMV003_N46E008_num.tif && "
                           "zip -q ASTGTMV003_N46E008.zip ASTGTMV003_N46E008_dem.tif ASTGTMV003_N46E008_num.tif"));
    for (const std::string& input : {DATA + "/N46E008.zip", std::string("stored.zip"), std::string("N46E008.tif"),
                                     std::string("N46E008.tar"), std::string("ASTGTMV003_N46E008.zip")}) {
        SCOPED_TRACE(input);
        const ProcessResult run = demtile_in(dir, {"-d", "t", input});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, "t/46:47:-9:-8.elv"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "t/46:47:-9:-8.elv"), expected), "");
        std::filesystem::remove(dir / "t/46:47:-9:-8.elv");
    }
    // Given with its elevations, the count is passed over, and the
    // elevations' tile stays.
    ASSERT_TRUE(shell(dir, "unzip -q -d aster ASTGTMV003_N46E008.zip"));
    const ProcessResult both = demtile_in(dir, {"-d", "t", "aster/ASTGTMV003_N46E008_dem.tif", "aster/ASTGTMV003_N46E008_num.tif"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, transcript("aster/ASTGTMV003_N46E008_dem.tif", "t/46:47:-9:-8.elv"));
    EXPECT_EQ(both.err, "*** \"aster/ASTGTMV003_N46E008_num.tif\": passed over: the ASTER GDEM's count of scenes, not elevations\n");
    EXPECT_EQ(first_difference(read_file(dir / "t/46:47:-9:-8.elv"), expected), "");
}

// NASA's SRTM-3 tile in the zip it comes in, and as it is: GDAL's reading
// of the tile (its SRTMHGT driver), -32768 voids as the tile's -32767.
TEST(RealFiles, SrtmTileInItsZip) {
    NEED_TOOLS();
    TempDir dir;
    ASSERT_TRUE(shell(dir, "unzip -q " + DATA + "/N44W072.hgt.zip && mkdir t"));
    const std::string expected = expected_tile(dir, 44, -72, dir / "N44W072.hgt");
    for (const std::string& input : {DATA + "/N44W072.hgt.zip", std::string("N44W072.hgt")}) {
        SCOPED_TRACE(input);
        const ProcessResult run = demtile_in(dir, {"-d", "t", input});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, "t/44:45:71:72.elv"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "t/44:45:71:72.elv"), expected), "");
        std::filesystem::remove(dir / "t/44:45:71:72.elv");
    }
}
