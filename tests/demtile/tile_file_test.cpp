#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dem_fixture.h"
#include "instruction_sets.h"
#include "process.h"
#include "demtile_tests.h"
#include "tile/tile_file.h"

using namespace demtile;

namespace {

// A save's writer made of the test's own steps: each may be left empty, and
// no picture is drawn without one.
struct CallbackWriter final : TileFilesWriter {
    std::function<int(int descriptor)> file;
    std::function<int(int descriptor)> picture;
    std::function<int(int descriptor)> world;
    std::function<void()> on_saved;
    std::function<void(const std::string& lock_name, int limit_ms)> on_wait;

    int write_file(int descriptor) override { return file(descriptor); }
    bool draws_picture() const override { return static_cast<bool>(picture); }
    int write_picture(int descriptor) override { return picture(descriptor); }
    int write_world_file(int descriptor) override { return world ? world(descriptor) : 0; }
    void saved() override {
        if (on_saved) on_saved();
    }
    void waiting(const std::string& lock_name, int limit_ms) override {
        if (on_wait) on_wait(lock_name, limit_ms);
    }
};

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
    cell(*grid, 1199, 1199) = 9999;
    return grid;
}

// What write_tile writes of the grid or the points.
template <typename Cells>
std::string written_tile(const TileBounds& bounds, const Cells& cells, Instructions instructions = chosen_instructions()) {
    TempDir dir;
    const int fd = open((dir / "t").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(write_tile(fd, bounds, cells, instructions), 0);
    close(fd);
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
        // zeros as a DEM's noise leaves them: longitudes -0, latitudes 0
        {{51, 52, 1e-9, 1}, "51:52:-0:1.elv"},
        {{51, 52, 0.0, 1}, "51:52:-0:1.elv"},
        {{-1e-9, 1, 10, 11}, "0:1:10:11.elv"},
        {{-1, -1e-9, -0.4, 0.6}, "-1:0:-0:1.elv"},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_file_name(c.bounds), c.name);

    std::string huge = tile_file_name({1e300, 1, 2, 3});
    EXPECT_EQ(huge.size(), 301 + std::string(":1:2:3.elv").size());
    EXPECT_EQ(huge.substr(huge.size() - 10), ":1:2:3.elv");
}

TEST(TileLines, BoundsThenRowsOfCellsOneNumberALine) {
    GridPointer grid = numbered_grid();
    std::istringstream lines(tile_text({51, 52, -1e-9, 1}, *grid));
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
    EXPECT_EQ(tile_text({-34.5, 35.5, 77.5, 76.5}, *make_grid()).substr(0, 14), "76\n-34\n78\n36\n0");
}

// The band writer gives the plain loop's bytes, and so does the writer of
// an SRTM tile's points, of a grid of the same cells, with each
// instruction set.
void expect_plain_tiles(Instructions instructions) {
    GridPointer grid = numbered_grid();
    const TileBounds bounds{-35, -34, 60, 61};
    EXPECT_EQ(first_difference(written_tile(bounds, *grid, instructions), tile_text(bounds, *grid)), "");

    SrtmPointsPointer points = make_srtm_points();
    for (int row = 0; row < PROFILE_POINTS; ++row)
        for (int column = 0; column < PROFILE_POINTS; ++column) {
            const auto value = static_cast<std::int16_t>((row * 37 - column * 11) % 20000);
            srtm_cell(*points, row, column) = value;
            cell(*grid, row, column) = value;
        }
    const std::int16_t extremes[] = {-32768, 32767, -32767, -10000, 10000, -9999, 9999};
    for (int k = 0; k < static_cast<int>(std::size(extremes)); ++k) {
        srtm_cell(*points, 0, k) = extremes[k];
        cell(*grid, 0, k) = extremes[k];
    }
    EXPECT_EQ(first_difference(written_tile(bounds, *points, instructions), tile_text(bounds, *grid)), "");
}

INSTRUCTION_SET_SUITE(TileWriters);

TEST_P(TileWriters, GiveThePlainLines) { expect_plain_tiles(GetParam()); }

// Each instruction set's lines of a run of cells are "%d\n" of each cell,
// whether a group's cells are all within -9999..9999 or some are not, and
// whether its lines are all of one length (as in most groups of a terrain)
// or not; and so are its lines of a run of 16-bit points read from its end.
void expect_plain_cell_lines(Instructions instructions) {
    std::mt19937 random(5);
    const std::int32_t extremes[] = {INT_MIN, INT_MAX, -32767, -32768, 32767, -10000, 10000, -9999, 9999, 0, -1, 123456};
    // Ranges of cells whose lines are all of one length: 2, 3, 4, 5 and 6.
    struct Range {
        std::int32_t low, high;
    };
    const std::vector<std::vector<Range>> even = {{{0, 9}},       {{10, 99}, {-9, -1}},          {{100, 999}, {-99, -10}},
                                                  {{1000, 9999}, {-999, -100}}, {{-9999, -1000}}};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::int32_t> cells(static_cast<std::size_t>(random() % 600));
        const std::vector<Range>& ranges = even[random() % even.size()];
        for (std::int32_t& c : cells) {
            if (round % 2 == 0) {
                c = static_cast<std::int32_t>(random() % 19999) - 9999;
            } else {
                const Range r = ranges[random() % ranges.size()];
                c = r.low + static_cast<std::int32_t>(random() % static_cast<unsigned>(r.high - r.low + 1));
            }
            if (random() % (round % 3 == 0 ? 50 : 5000) == 0) c = extremes[random() % std::size(extremes)];
        }
        std::string plain;
        for (std::int32_t c : cells) plain += std::to_string(c) + "\n";
        std::string text(cells.size() * 12 + 8, '\0');
        char* end = cell_lines(cells.data(), cells.size(), text.data(), instructions);
        text.resize(static_cast<std::size_t>(end - text.data()));
        ASSERT_EQ(first_difference(text, plain), "") << "round " << round;
        // The cells as 16-bit points (those beyond, the nearest), read from
        // the last back.
        std::vector<std::int16_t> points(cells.size());
        std::string reversed;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto point = static_cast<std::int16_t>(std::clamp(cells[i], -32768, 32767));
            points[cells.size() - 1 - i] = point;
            reversed += std::to_string(point) + "\n";
        }
        text.assign(cells.size() * 12 + 8, '\0');
        end = reversed_point_lines(points.data(), points.size(), text.data(), instructions);
        text.resize(static_cast<std::size_t>(end - text.data()));
        ASSERT_EQ(first_difference(text, reversed), "") << "round " << round << ", 16-bit points";
    }
}

INSTRUCTION_SET_SUITE(CellLines);

TEST_P(CellLines, AreThePlainOnes) { expect_plain_cell_lines(GetParam()); }

TEST(SaveTile, ReplacesTheTileOnlyWhenTheNewOneIsWhole) {
    for (TemporaryFile temporary : {TemporaryFile::unnamed_first, TemporaryFile::named}) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempDir dir;
        const std::string name = dir / "34:35:77:78.elv";
        GridPointer grid = numbered_grid();
        const TileBounds bounds{34, 35, 77, 78};
        fixtures::write_file(name, "old tile\n");
        EXPECT_EQ(save_tile(name, bounds, *grid, temporary), 0);
        EXPECT_EQ(first_difference(read_file(name), tile_text(bounds, *grid)), "");

        // A directory in the tile's place: the rename fails, nothing is left.
        const std::string blocked = dir / "blocked.elv";
        std::filesystem::create_directory(blocked);
        EXPECT_EQ(save_tile(blocked, bounds, *grid, temporary), EISDIR);
        EXPECT_EQ(save_tile(dir / "missing/x.elv", bounds, *grid, temporary), ENOENT);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "blocked.elv"}));
    }
}

TEST(SaveTile, TileGetsThePermissionsOfAPlainCreate) {
    TempDir dir;
    auto grid = make_grid();
    for (TemporaryFile temporary : {TemporaryFile::unnamed_first, TemporaryFile::named})
        for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
            mode_t before = umask(mask);
            const std::string name = dir / ("t" + std::to_string(mask) + "-" + std::to_string(static_cast<int>(temporary)));
            EXPECT_EQ(save_tile(name, {}, *grid, temporary), 0);
            umask(before);
            struct stat status {};
            ASSERT_EQ(stat(name.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
        }
}

// A run interrupted while it writes leaves the older tile or the new one,
// complete. SIGINT, SIGTERM and SIGHUP leave nothing else. SIGKILL leaves
// nothing where it strikes during the write of an unnamed file; struck
// while the file was being put in place (or during a named file's write),
// it leaves the lock file and the new tile's hidden name, and the next save
// of the tile removes them.
TEST(SaveTile, InterruptedWriteLeavesNoTemporaryFile) {
    GridPointer grid = numbered_grid();
    const TileBounds bounds{34, 35, 77, 78};
    const std::string whole = tile_text(bounds, *grid);
    struct Case {
        TemporaryFile temporary;
        int signal_number;
    };
    for (Case c : {Case{TemporaryFile::named, SIGINT}, Case{TemporaryFile::named, SIGTERM},
                   Case{TemporaryFile::named, SIGHUP}, Case{TemporaryFile::named, SIGKILL},
                   Case{TemporaryFile::unnamed_first, SIGKILL}, Case{TemporaryFile::unnamed_first, SIGTERM}}) {
        SCOPED_TRACE(c.signal_number);
        SCOPED_TRACE(static_cast<int>(c.temporary));
        int interrupted = 0;
        for (int delay_us = 0; delay_us < 12000; delay_us += 600) {
            TempDir dir;
            const std::string name = dir / "34:35:77:78.elv";
            fixtures::write_file(name, "old tile\n");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (int repeat = 0; repeat < 50; ++repeat) save_tile(name, bounds, *grid, c.temporary);
                _exit(0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            kill(child, c.signal_number);
            int status = 0;
            waitpid(child, &status, 0);
            if (WIFSIGNALED(status)) ++interrupted;
            const std::string left = read_file(name);
            EXPECT_TRUE(left == "old tile\n" || left == whole) << delay_us << " us";
            if (c.signal_number != SIGKILL) {
                EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"}) << delay_us << " us";
                continue;
            }
            for (const std::string& entry : entries(dir)) {
                const bool hidden = entry == ".34:35:77:78.elv.lock" ||
                                    entry.rfind(".34:35:77:78.elv." + std::to_string(child) + ".", 0) == 0;
                EXPECT_TRUE(entry == "34:35:77:78.elv" || hidden) << entry << ", " << delay_us << " us";
            }
            EXPECT_EQ(save_tile(name, bounds, *grid, c.temporary), 0);
            EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"}) << delay_us << " us";
            EXPECT_TRUE(read_file(name) == whole);
        }
        EXPECT_GT(interrupted, 10);
    }
}

// A lock file left in place marks a run that was ended holding it: the
// hidden files of the tile and of its picture are its leftovers, whatever
// process has their number now (pid 1 is always alive), and go; other
// hidden files stay. Without the mark, no hidden file is a leftover.
TEST(SaveTile, LeftoversOfARunEndedHoldingTheLockAreRemoved) {
    GridPointer grid = numbered_grid();
    for (TemporaryFile temporary : {TemporaryFile::unnamed_first, TemporaryFile::named}) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempDir dir;
        const std::string tile = dir / "34:35:77:78.elv";
        const std::string picture = dir / "34:35:77:78.png";
        const std::vector<std::string> leftovers = {temporary_file_name(tile, 1, 0),
                                                    temporary_file_name(tile, 999999999, 3),
                                                    temporary_file_name(picture, getpid(), 0)};
        const std::vector<std::string> others = {".34:35:77:78.elv.notes", ".34:35:77:78.elv.1.part",
                                                 ".34:35:77:78.elv.x.0.part", ".35:36:77:78.elv.1.0.part",
                                                 ".34:35:77:78.elv.1.0.part.bak", "34:35:77:78.elv.1.0.part"};
        for (const std::string& other : others) fixtures::write_file(dir / other, "other\n");
        for (const std::string& leftover : leftovers) fixtures::write_file(leftover, "leftover\n");

        // No mark: nothing is taken for a leftover.
        FileWithPicture files;
        CallbackWriter writer;
        files.name = tile;
        writer.file = [&](int descriptor) { return write_tile(descriptor, {34, 35, 77, 78}, *grid); };
        files.picture_name = picture;
        EXPECT_EQ(save_with_picture(files, writer, temporary).error, 0);
        for (const std::string& leftover : leftovers) EXPECT_TRUE(std::filesystem::exists(leftover)) << leftover;

        fixtures::write_file(lock_file_name(tile), "");
        EXPECT_EQ(save_with_picture(files, writer, temporary).error, 0);
        std::vector<std::string> expected = others;
        expected.push_back("34:35:77:78.elv");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(dir), expected);
    }
}

// A run waits while another holds the lock of the tile's name, and leaves
// that run's hidden file alone.
TEST(SaveTile, WaitsForTheRunHoldingTheLock) {
    GridPointer grid = numbered_grid();
    TempDir dir;
    const std::string tile = dir / "34:35:77:78.elv";
    const std::string lock = lock_file_name(tile);
    const std::string hidden = temporary_file_name(tile, getpid(), 0);
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    fixtures::write_file(hidden, "being written\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(held);  // the lock is the open file's: the child's copy would hold it too
        _exit(save_tile(tile, {34, 35, 77, 78}, *grid) == 0 ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the save did not wait";
    EXPECT_TRUE(std::filesystem::exists(hidden));
    EXPECT_FALSE(std::filesystem::exists(tile));
    // Let go as a run does: the hidden file goes into place, the lock file goes.
    ASSERT_EQ(rename(hidden.c_str(), tile.c_str()), 0);
    unlink(lock.c_str());
    close(held);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"});
    EXPECT_TRUE(read_file(tile) == tile_text({34, 35, 77, 78}, *grid));
}

// A lock held past the run's bound: the save gives up, names the lock file
// and what it leaves, and has told once that it waits; the older tile and
// picture stay, and nothing of the run's is left.
TEST(SaveTile, GivesUpOnALockHeldTooLong) {
    GridPointer grid = numbered_grid();
    for (TemporaryFile temporary : {TemporaryFile::unnamed_first, TemporaryFile::named}) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempDir dir;
        FileWithPicture files;
        CallbackWriter writer;
        files.name = dir / "34:35:77:78.elv";
        writer.file = [&](int descriptor) { return write_tile(descriptor, {34, 35, 77, 78}, *grid); };
        files.picture_name = dir / "34:35:77:78.png";
        writer.picture = [](int descriptor) { return write_all(descriptor, "new picture\n", 12); };
        files.lock_wait.limit_ms = 400;
        files.lock_wait.notice_ms = 100;
        std::vector<std::string> told;
        writer.on_wait = [&](const std::string& lock, int limit_ms) {
            told.push_back(lock + " " + std::to_string(limit_ms));
        };
        fixtures::write_file(files.name, "older tile\n");
        fixtures::write_file(files.picture_name, "older picture\n");
        const std::string lock = lock_file_name(files.name);
        const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);  // another open file: it excludes this process's own
        const SaveFailure failure = save_with_picture(files, writer, temporary);
        EXPECT_EQ(failure.error, EWOULDBLOCK);
        EXPECT_EQ(failure.name, lock);
        EXPECT_EQ(failure.text, "held by another process for 400 ms, the longest demtile waits; \"" + files.name +
                                    "\" is left as it was");
        EXPECT_EQ(told, std::vector<std::string>{lock + " 400"});
        EXPECT_EQ(read_file(files.name), "older tile\n");
        EXPECT_EQ(read_file(files.picture_name), "older picture\n");
        EXPECT_EQ(entries(dir),
                  (std::vector<std::string>{".34:35:77:78.elv.lock", "34:35:77:78.elv", "34:35:77:78.png"}));
        close(held);
    }
}

// The world file goes in place with its picture, after both are written:
// while the picture is drawn, the world file is not yet there, so that a
// run killed then leaves no world file without its picture; and where the
// picture cannot be written, no world file is left.
TEST(SaveTile, WorldFileIsPutInPlaceOnlyOnceThePictureIsWritten) {
    for (const TemporaryFile temporary : {TemporaryFile::unnamed_first, TemporaryFile::named}) {
        SCOPED_TRACE(temporary == TemporaryFile::named ? "named" : "unnamed first");
        for (const bool picture_fails : {false, true}) {
            SCOPED_TRACE(picture_fails ? "the picture fails" : "the picture is written");
            TempDir dir;
            FileWithPicture files;
            CallbackWriter writer;
            files.name = dir / "34:35:77:78.elv";
            files.picture_name = dir / "34:35:77:78.png";
            files.world_name = dir / "34:35:77:78.pgw";
            writer.file = [](int descriptor) { return write_all(descriptor, "new tile\n", 9); };
            writer.world = [](int descriptor) { return write_all(descriptor, "world\n", 6); };
            writer.picture = [&](int descriptor) {
                EXPECT_FALSE(std::filesystem::exists(files.world_name));
                return picture_fails ? ENOSPC : write_all(descriptor, "new picture\n", 12);
            };
            fixtures::write_file(files.name, "older tile\n");
            const SaveFailure failure = save_with_picture(files, writer, temporary);
            EXPECT_EQ(read_file(files.name), "new tile\n");
            if (picture_fails) {
                EXPECT_EQ(failure.error, ENOSPC);
                EXPECT_EQ(failure.name, files.picture_name);
                EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"});
            } else {
                EXPECT_EQ(failure.error, 0);
                EXPECT_EQ(read_file(files.world_name), "world\n");
                EXPECT_EQ(read_file(files.picture_name), "new picture\n");
                EXPECT_EQ(entries(dir),
                          (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.pgw", "34:35:77:78.png"}));
            }
        }
    }
}

// A directory where a picture is to be drawn: the tile is not replaced.
TEST(SaveTile, DirectoryInThePicturesPlaceKeepsTheTile) {
    TempDir dir;
    FileWithPicture files;
    CallbackWriter writer;
    files.name = dir / "34:35:77:78.elv";
    writer.file = [](int descriptor) { return write_all(descriptor, "new tile\n", 9); };
    files.picture_name = dir / "34:35:77:78.png";
    writer.picture = [](int descriptor) { return write_all(descriptor, "new picture\n", 12); };
    fixtures::write_file(files.name, "older tile\n");
    std::filesystem::create_directory(files.picture_name);
    const SaveFailure failure = save_with_picture(files, writer);
    EXPECT_EQ(failure.error, EISDIR);
    EXPECT_EQ(failure.name, files.picture_name);
    EXPECT_EQ(read_file(files.name), "older tile\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.png"}));
}

// The tile and its picture as a pair, each way of writing: both in place;
// where the tile cannot be put in place, the older picture stays beside
// the older tile; where another run replaced the tile before the picture
// was drawn, this run's picture is not put beside that tile; without a
// picture to draw, the older one goes with the tile it showed.
TEST(SaveTile, PictureStaysWithItsTile) {
    GridPointer grid = numbered_grid();
    const TileBounds bounds{34, 35, 77, 78};
    const std::string tile_lines = tile_text(bounds, *grid);
    for (TemporaryFile temporary : {TemporaryFile::unnamed_first, TemporaryFile::named}) {
        SCOPED_TRACE(static_cast<int>(temporary));
        TempDir dir;
        FileWithPicture files;
        CallbackWriter writer;
        files.name = dir / "34:35:77:78.elv";
        writer.file = [&](int descriptor) { return write_tile(descriptor, bounds, *grid); };
        files.picture_name = dir / "34:35:77:78.png";
        writer.picture = [](int descriptor) { return write_all(descriptor, "new picture\n", 12); };
        int saved = 0;
        writer.on_saved = [&] {
            ++saved;
            EXPECT_TRUE(read_file(files.name) == tile_lines);
            EXPECT_FALSE(std::filesystem::exists(files.picture_name));
        };
        fixtures::write_file(files.name, "older tile\n");
        fixtures::write_file(files.picture_name, "older picture\n");
        SaveFailure failure = save_with_picture(files, writer, temporary);
        EXPECT_EQ(failure.error, 0);
        EXPECT_EQ(saved, 1);
        EXPECT_TRUE(read_file(files.name) == tile_lines);
        EXPECT_EQ(read_file(files.picture_name), "new picture\n");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.png"}));

        // A directory in the tile's place.
        std::filesystem::remove(files.name);
        std::filesystem::create_directory(files.name);
        failure = save_with_picture(files, writer, temporary);
        EXPECT_EQ(failure.error, EISDIR);
        EXPECT_EQ(failure.name, files.name);
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(read_file(files.picture_name), "new picture\n");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.png"}));
        std::filesystem::remove(files.name);

        // Another run's tile in place before the picture is drawn.
        writer.on_saved = [&] {
            fixtures::write_file(files.name + ".other", "other tile\n");
            rename((files.name + ".other").c_str(), files.name.c_str());
        };
        EXPECT_EQ(save_with_picture(files, writer, temporary).error, 0);
        EXPECT_EQ(read_file(files.name), "other tile\n");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"});

        // No picture drawn: the older one goes.
        fixtures::write_file(files.picture_name, "older picture\n");
        writer.on_saved = nullptr;
        writer.picture = nullptr;
        EXPECT_EQ(save_with_picture(files, writer, temporary).error, 0);
        EXPECT_TRUE(read_file(files.name) == tile_lines);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"});
    }
}
