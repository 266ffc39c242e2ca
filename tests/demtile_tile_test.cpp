#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "process.h"
#include "tile_file.h"

using namespace demtile;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// A grid whose every cell tells its place, with the extremes of "%d".
GridPointer numbered_grid() {
    GridPointer grid = make_grid();
    for (int row = 0; row < PROFILE_POINTS; ++row)
        for (int column = 0; column < PROFILE_POINTS; ++column) cell(*grid, row, column) = row * 2000 - column;
    cell(*grid, 0, 1) = INT_MIN;
    cell(*grid, 0, 2) = INT_MAX;
    cell(*grid, 0, 3) = -32767;
    cell(*grid, 0, 4) = -9999;
    cell(*grid, 0, 5) = 10000;
    cell(*grid, 0, 6) = -10000;
    return grid;
}

std::string tile_text(const TileBounds& bounds, const ElevationGrid& grid) {
    TempDir dir;
    std::FILE* file = std::fopen((dir / "t").c_str(), "w");
    EXPECT_TRUE(write_tile(file, bounds, grid));
    std::fclose(file);
    return read_file(dir / "t");
}

}  // namespace

TEST(TileName, WholeDegreeBoundsJoinedByColons) {
    struct Case {
        TileBounds bounds;  // min_north, max_north, min_west, max_west
        const char* name;
    };
    const Case cases[] = {
        {{34, 35, 77, 78}, "34:35:77:78.elv"},
        {{51, 52, -0.0, 1}, "51:52:-0:1.elv"},
        {{-35, -34, 60, 61}, "-35:-34:60:61.elv"},
        {{45, 46, -11, -10}, "45:46:-11:-10.elv"},
        {{34.0000000001, 34.9999999997, 77.5, 76.5}, "34:35:78:76.elv"},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_file_name(c.bounds), c.name);

    std::string huge = tile_file_name({1e300, 1, 2, 3});
    EXPECT_EQ(huge.size(), 301 + std::string(":1:2:3.elv").size());
    EXPECT_EQ(huge.substr(huge.size() - 10), ":1:2:3.elv");
}

TEST(TileLines, BoundsThenRowsOfCellsOneNumberALine) {
    GridPointer grid = numbered_grid();
    std::istringstream lines(tile_text({51, 52, -0.0, 1}, *grid));
    std::string line;
    for (const char* bound : {"1", "51", "-0", "52"}) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, bound);
    }
    long count = 4, wrong = 0;
    for (int row = 0; row < TILE_CELLS; ++row)
        for (int column = 0; column < TILE_CELLS; ++column) {
            ASSERT_TRUE(std::getline(lines, line)) << "row " << row << " column " << column;
            ++count;
            if (line != std::to_string(cell(*grid, row, column))) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(count, 1440004);
    EXPECT_FALSE(std::getline(lines, line));  // nothing of row or column 1200, nothing after
}

TEST(TileLines, BoundsRoundHalvesToEven) {
    auto grid = make_grid();
    std::string text = tile_text({-34.5, 35.5, 77.5, 76.5}, *grid);
    EXPECT_EQ(text.substr(0, 14), "76\n-34\n78\n36\n0");
}

TEST(SaveTile, ReplacesTheTileOnlyWhenTheNewOneIsWhole) {
    TempDir dir;
    const std::string name = dir / "34:35:77:78.elv";
    GridPointer grid = numbered_grid();
    const TileBounds bounds{34, 35, 77, 78};

    {
        std::FILE* old = std::fopen(name.c_str(), "w");
        std::fputs("old tile\n", old);
        std::fclose(old);
    }
    EXPECT_EQ(save_tile(name, bounds, *grid), 0);
    EXPECT_EQ(testing_support::first_difference(read_file(name), tile_text(bounds, *grid)), "");

    // A directory in the tile's place: the rename fails, nothing is left.
    const std::string blocked = dir / "blocked.elv";
    std::filesystem::create_directory(blocked);
    EXPECT_EQ(save_tile(blocked, bounds, *grid), EISDIR);
    EXPECT_EQ(save_tile(dir / "missing/x.elv", bounds, *grid), ENOENT);
    EXPECT_EQ(testing_support::entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "blocked.elv"}));
}

TEST(SaveTile, TileGetsThePermissionsOfAPlainCreate) {
    TempDir dir;
    auto grid = make_grid();
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        mode_t before = umask(mask);
        std::string name = dir / "t";
        name += std::to_string(mask);
        EXPECT_EQ(save_tile(name, {}, *grid), 0);
        umask(before);
        struct stat status {};
        ASSERT_EQ(stat(name.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
}
