// demtile end to end: a picture beside a tile is that tile's picture, or
// there is none, whatever runs at once in the directory and whatever ends
// a run; what a killed run leaves is removed by the next; a tile or a
// picture the user may not write is not replaced.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dem_fixture.h"
#include "process.h"
#include "demtile_tests.h"
#include "tile/safe_file.h"

extern char** environ;

namespace {

const std::string TILE = "34:35:77:78.elv";
const std::string PICTURE = "34:35:77:78.png";
const std::string WORLD = "34:35:77:78.pgw";
// The world file of the tile 34:35:77:78: 3 arc-seconds a pixel, the
// north-west pixel's centre 3 arc-seconds east and south of 78 W, 35 N.
const std::string WORLD_TEXT = "0.000833333333333\n0.000000000000000\n0.000000000000000\n-0.000833333333333\n"
                               "-77.999166666666667\n34.999166666666667\n";

// Two DEMs of one cell, of different terrain: their tiles and pictures differ.
int raised_elevation(int profile, int point) { return fixtures::sample_elevation(profile, point) + 900; }

// A conversion's products, as a run of its own in a directory of its own
// writes them.
struct Products {
    std::string dem_name;
    std::string tile;
    std::string picture;
    std::string out;  // the console of a --preview run, its legend line included
};

// a.dem and b.dem in `dir`, and what each gives alone.
std::vector<Products> two_dems(const TempDir& dir) {
    std::vector<Products> products;
    for (const auto& [name, elevation] : {std::pair<std::string, fixtures::ElevationFunction>{"a.dem", fixtures::sample_elevation},
                                          {"b.dem", raised_elevation}}) {
        const std::string dem = fixtures::make_dem({}, elevation);
        fixtures::write_file(dir / name, dem);
        TempDir alone;
        fixtures::write_file(alone / name, dem);
        ProcessOptions options;
        options.directory = alone.path();
        const ProcessResult run = run_program({DEMTILE_PROGRAM, "--preview", name}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        products.push_back({name, read_file(alone / TILE), read_file(alone / PICTURE), run.out});
    }
    EXPECT_NE(products[0].tile, products[1].tile);
    EXPECT_NE(products[0].picture, products[1].picture);
    return products;
}

// The PNG's tEXt chunks, keyword and text.
std::vector<std::pair<std::string, std::string>> text_chunks(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    auto number = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
        return static_cast<std::size_t>(value);
    };
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = number(at);
        if (at + 12 + length > png.size()) break;
        if (png.compare(at + 4, 4, "tEXt") == 0) {
            const std::string data = png.substr(at + 8, length);
            const std::size_t nul = data.find('\0');
            if (nul != std::string::npos) chunks.emplace_back(data.substr(0, nul), data.substr(nul + 1));
        }
        at += 12 + length;
    }
    return chunks;
}

// The picture names its input and its tile (tEXt "Source" and "Tile"):
// they are the tile's, so that anyone can match the two.
void expect_picture_names(const std::string& picture, const Products& source, const std::string& context) {
    int named = 0;
    for (const auto& [keyword, text] : text_chunks(picture)) {
        if (keyword == "Source") {
            EXPECT_EQ(text, source.dem_name) << context;
            ++named;
        }
        if (keyword == "Tile") {
            EXPECT_EQ(text, TILE) << context;
            ++named;
        }
    }
    EXPECT_EQ(named, 2) << context << ": the picture should name its input and its tile once each";
}

std::optional<std::string> read_if_there(const std::string& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    return read_file(path);
}

// The tile in `dir` is one of the products' whole tiles, and a picture
// beside it is that tile's picture, with its whole world file. `context`
// names the round.
void expect_matched_pair(const TempDir& dir, const std::vector<Products>& products, const std::string& context) {
    const std::optional<std::string> tile = read_if_there(dir / TILE);
    const std::optional<std::string> picture = read_if_there(dir / PICTURE);
    const std::optional<std::string> world = read_if_there(dir / WORLD);
    if (picture.has_value()) {
        EXPECT_EQ(world.value_or("no world file"), WORLD_TEXT) << context;
    }
    if (world.has_value()) {
        EXPECT_EQ(*world, WORLD_TEXT) << context;
    }
    ASSERT_TRUE(tile.has_value()) << context;
    const Products* source = nullptr;
    for (const Products& p : products)
        if (*tile == p.tile) source = &p;
    ASSERT_NE(source, nullptr) << context << ": the tile is no whole tile of either DEM";
    if (picture.has_value()) {
        expect_picture_names(*picture, *source, context);
        EXPECT_TRUE(*picture == source->picture)
            << context << ": the tile is " << source->dem_name << "'s, the picture beside it is "
            << (*picture == products[0].picture   ? products[0].dem_name + "'s"
                : *picture == products[1].picture ? products[1].dem_name + "'s"
                                                  : std::string("no whole picture"));
    }
}

// The hidden files a killed run may leave for the tile: its lock file, and
// temporary names of the tile, of the picture and of its world file.
bool is_leftover(const std::string& entry) {
    if (entry == "." + TILE + ".lock") return true;
    for (const std::string& base : {TILE, PICTURE, WORLD})
        if (entry.rfind("." + base + ".", 0) == 0 && entry.size() > 5 && entry.substr(entry.size() - 5) == ".part")
            return true;
    return false;
}

// A run started and left to run, its console in files of `logs`.
struct Started {
    pid_t pid = -1;
    std::string out, err;
};

Started start(const std::vector<std::string>& argv, const TempDir& directory, const TempDir& logs, const std::string& tag) {
    Started started;
    started.out = logs / (tag + ".out");
    started.err = logs / (tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&started.pid, args[0], &actions, &attributes, args.data(), environ) != 0) started.pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// The wait status of a started run.
int finish(const Started& started) {
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The console of a run without --preview.
std::string plain_transcript(const std::string& dem) {
    return "Reading \"" + dem + "\"... 25%... 50%... 75%...  Done!\nWriting \"" + TILE + "\"... Done!\n";
}

const Products& products_of(const std::vector<Products>& products, const std::string& dem) {
    return products[0].dem_name == dem ? products[0] : products[1];
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Two runs at once in one directory, on two DEMs of one cell: with
// --preview both, or one of them without (which removes the picture of the
// tile it replaces). Whichever finishes last, the tile left is one DEM's,
// and a picture beside it is that DEM's picture.
TEST(TilePicturePair, ConcurrentRunsLeaveAMatchedPair) {
    TempDir dir, logs;
    const std::vector<Products> products = two_dems(dir);
    std::mt19937 random(19);
    const int rounds = PROGRAMS_SANITIZED ? 16 : 40;
    int pairs = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string context = "round " + std::to_string(round);
        const bool first_a = round % 2 == 0;
        const bool both_preview = round % 4 < 2;
        const std::string first = first_a ? "a.dem" : "b.dem", second = first_a ? "b.dem" : "a.dem";
        const Started one = start({DEMTILE_PROGRAM, "--preview", first}, dir, logs, "one");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
        const std::vector<std::string> second_argv =
            both_preview ? std::vector<std::string>{DEMTILE_PROGRAM, "--preview", second}
                         : std::vector<std::string>{DEMTILE_PROGRAM, second};
        const Started two = start(second_argv, dir, logs, "two");
        ASSERT_GT(one.pid, 0);
        ASSERT_GT(two.pid, 0);
        const int one_status = finish(one), two_status = finish(two);
        ASSERT_TRUE(WIFEXITED(one_status) && WEXITSTATUS(one_status) == 0) << context << ": " << read_file(one.err);
        ASSERT_TRUE(WIFEXITED(two_status) && WEXITSTATUS(two_status) == 0) << context << ": " << read_file(two.err);
        EXPECT_EQ(read_file(one.out), products_of(products, first).out) << context;
        EXPECT_EQ(read_file(two.out), both_preview ? products_of(products, second).out : plain_transcript(second))
            << context;
        EXPECT_EQ(read_file(one.err) + read_file(two.err), "") << context;
        expect_matched_pair(dir, products, context);
        std::vector<std::string> left = entries(dir);
        if (std::filesystem::exists(dir / PICTURE)) ++pairs;
        std::vector<std::string> expected{"a.dem", "b.dem", TILE};
        if (std::filesystem::exists(dir / PICTURE)) {
            expected.push_back(PICTURE);
            expected.push_back(WORLD);
        }
        EXPECT_EQ(left, sorted(expected)) << context;
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    EXPECT_GT(pairs, 0);
}

// Runs killed at random moments, by SIGKILL or SIGTERM, while they replace
// one DEM's tile and picture by the other's: the tile left is one DEM's
// whole tile and a picture beside it is its picture; SIGTERM leaves nothing
// else, and what SIGKILL leaves is removed by the next run.
TEST(TilePicturePair, KilledRunsLeaveAMatchedPairAndTheNextRunTidies) {
    TempDir dir, logs;
    const std::vector<Products> products = two_dems(dir);
    ProcessOptions options;
    options.directory = dir.path();
    ASSERT_EQ(run_program({DEMTILE_PROGRAM, "--preview", "a.dem"}, options).status, 0);
    // How long a run takes here, now: the kills fall within it. The
    // machine's load comes and goes, so the estimate follows it: a run that
    // ends before its kill sets it, and each kill widens it a little, so
    // that the kills fall over the whole of a run.
    const auto elapsed_us = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count();
    };
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program({DEMTILE_PROGRAM, "--preview", "a.dem"}, options).status, 0);
    long run_us = elapsed_us(first);

    std::mt19937 random(1919);
    const int rounds = PROGRAMS_SANITIZED ? 30 : 80;
    int killed = 0, tidied = 0;
    for (int round = 0; round < rounds; ++round) {
        const int signal_number = round % 3 == 2 ? SIGTERM : SIGKILL;
        const std::string dem = round % 2 == 0 ? "b.dem" : "a.dem";
        const std::string context = "round " + std::to_string(round) + ", signal " + std::to_string(signal_number);
        const auto started = std::chrono::steady_clock::now();
        const Started run = start({DEMTILE_PROGRAM, "--preview", dem}, dir, logs, "run");
        ASSERT_GT(run.pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned long>(run_us + run_us / 4 + 1)));
        kill(run.pid, signal_number);
        const int status = finish(run);
        if (WIFSIGNALED(status)) {
            ++killed;
            run_us += run_us / 20;
        } else {
            run_us = elapsed_us(started);
        }
        expect_matched_pair(dir, products, context);
        bool leftovers = false;
        const bool picture_there = std::filesystem::exists(dir / PICTURE);
        for (const std::string& entry : entries(dir)) {
            if (entry == "a.dem" || entry == "b.dem" || entry == TILE || entry == PICTURE) continue;
            // A world file goes in place just before its picture: a kill
            // between the two leaves it alone, with the lock file as the
            // mark that the next run tidies by.
            if (entry == WORLD && picture_there) continue;
            if (entry == WORLD) {
                EXPECT_TRUE(std::filesystem::exists(dir / ("." + TILE + ".lock"))) << context;
                EXPECT_EQ(signal_number, SIGKILL) << context << ": " << entry;
                leftovers = true;
                continue;
            }
            EXPECT_TRUE(is_leftover(entry)) << context << ": " << entry;
            EXPECT_EQ(signal_number, SIGKILL) << context << ": " << entry;
            leftovers = true;
        }
        if (leftovers) {
            // The next run, to its end.
            ++tidied;
            const ProcessResult next = run_program({DEMTILE_PROGRAM, "--preview", dem}, options);
            EXPECT_EQ(next.status, 0) << context << ": " << next.err;
            EXPECT_EQ(next.out, products_of(products, dem).out) << context;
            EXPECT_EQ(entries(dir), sorted({"a.dem", "b.dem", TILE, PICTURE, WORLD})) << context;
            expect_matched_pair(dir, products, context);
        }
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    EXPECT_GT(killed, rounds / 10);
    RecordProperty("killed", killed);
    RecordProperty("leftovers_tidied", tidied);
}

// What a run killed while it put the tile in place leaves: its lock file,
// the new tile under its hidden name, the older picture set aside. The next
// run removes them, also where another process has the killed run's number
// now (pid 1 is always there), and leaves other hidden files alone; in its
// own directory, or in the one -d names.
TEST(TilePicturePair, NextRunRemovesWhatAKilledRunLeft) {
    TempDir dir, elsewhere;
    const std::vector<Products> products = two_dems(dir);
    for (long pid : {999999999L, 1L})
        for (bool named_directory : {false, true}) {
            SCOPED_TRACE(std::to_string(pid) + (named_directory ? " with -d" : ""));
            fixtures::write_file(dir / TILE, products[1].tile);
            fixtures::write_file(demtile::lock_file_name(dir / TILE), "");
            fixtures::write_file(demtile::temporary_file_name(dir / TILE, pid, 0), products[0].tile);
            fixtures::write_file(demtile::temporary_file_name(dir / PICTURE, pid, 0), products[1].picture);
            fixtures::write_file(demtile::temporary_file_name(dir / WORLD, pid, 0), WORLD_TEXT);
            fixtures::write_file(dir / WORLD, WORLD_TEXT);  // put in place before a picture that never came
            fixtures::write_file(dir / ".notes", "mine\n");
            ProcessOptions options;
            options.directory = named_directory ? elsewhere.path() : dir.path();
            const ProcessResult run =
                named_directory ? run_program({DEMTILE_PROGRAM, "-d", dir.path(), dir / "a.dem"}, options)
                                : run_program({DEMTILE_PROGRAM, "a.dem"}, options);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, named_directory ? "Reading \"" + dir / "a.dem" + "\"... 25%... 50%... 75%...  Done!\n"
                                                     "Writing \"" + dir / TILE + "\"... Done!\n"
                                               : plain_transcript("a.dem"));
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(entries(dir), sorted({".notes", "a.dem", "b.dem", TILE}));
            EXPECT_TRUE(read_file(dir / TILE) == products[0].tile);
            EXPECT_EQ(entries(elsewhere), std::vector<std::string>{});
        }
}

// A tile or a picture the user may not write (made read-only by its owner)
// is not replaced, with or without --preview: the message names it, status
// 255, and the directory stays as it was. Run as nobody where the tests run
// as root, from a copy of the program that nobody can reach; root itself
// may write any file, as it may open one to write.
TEST(TilePicturePair, ReadOnlyTileOrPictureIsNotReplaced) {
    TempDir bin;
    std::filesystem::copy_file(DEMTILE_PROGRAM, bin / "demtile");
    chmod(bin.path().c_str(), 0755);
    const bool root = geteuid() == 0;
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    // The console of a --preview run of it, legend and all.
    TempDir alone;
    fixtures::write_file(alone / "in", dem);
    ProcessOptions in_alone;
    in_alone.directory = alone.path();
    const std::string preview_out = run_program({DEMTILE_PROGRAM, "--preview", "in"}, in_alone).out;
    struct Case {
        const char* name;
        bool preview;
        bool picture_there;
        mode_t tile_mode, picture_mode;
        bool unprivileged;
        const char* refused;  // the name in the message; nullptr: the run converts
        mode_t world_mode = 0644;  // of the picture's world file, there with the picture
    };
    const Case cases[] = {
        {"read-only tile", false, false, 0444, 0644, true, "34:35:77:78.elv"},
        {"read-only tile, --preview", true, false, 0444, 0644, true, "34:35:77:78.elv"},
        {"read-only tile and its picture, --preview", true, true, 0444, 0644, true, "34:35:77:78.elv"},
        {"read-only picture, --preview", true, true, 0644, 0444, true, "34:35:77:78.png"},
        {"read-only picture, its tile replaced without --preview", false, true, 0644, 0444, true, "34:35:77:78.png"},
        {"writable tile and picture", true, true, 0644, 0644, true, nullptr},
        {"read-only tile, as root", true, true, 0444, 0444, false, nullptr},
        {"read-only world file, --preview", true, true, 0644, 0644, true, "34:35:77:78.pgw", 0444},
        {"read-only world file, its tile replaced without --preview", false, true, 0644, 0644, true, "34:35:77:78.pgw",
         0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.unprivileged && !root) continue;  // as any other user the tile is refused, as above
        TempDir dir;
        fixtures::write_file(dir / "in", dem);
        fixtures::write_file(dir / TILE, "older tile\n");
        if (c.picture_there) fixtures::write_file(dir / PICTURE, "older picture\n");
        if (c.picture_there) fixtures::write_file(dir / WORLD, "older world file\n");
        chmod((dir / TILE).c_str(), c.tile_mode);
        if (c.picture_there) chmod((dir / PICTURE).c_str(), c.picture_mode);
        if (c.picture_there) chmod((dir / WORLD).c_str(), c.world_mode);
        if (root && c.unprivileged)
            for (const std::string& path : {dir.path(), dir / "in", dir / TILE, dir / PICTURE, dir / WORLD})
                if (std::filesystem::exists(path)) {
                    EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
                }
        const std::vector<std::string> before = entries(dir);
        ProcessOptions options;
        options.directory = dir.path();
        options.unprivileged = c.unprivileged;
        std::vector<std::string> argv{bin / "demtile", "in"};
        if (c.preview) argv.insert(argv.begin() + 1, "--preview");
        const ProcessResult run = run_program(argv, options);
        if (c.refused == nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.preview ? preview_out : plain_transcript("in"));
            EXPECT_EQ(std::filesystem::file_size(dir / TILE), 5245474u);
            EXPECT_EQ(entries(dir), sorted({"in", TILE, PICTURE, WORLD}));
            EXPECT_EQ(read_file(dir / WORLD), WORLD_TEXT);
            continue;
        }
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... \n");
        EXPECT_EQ(run.err, std::string("*** \"") + c.refused + "\": Permission denied\n");
        EXPECT_EQ(entries(dir), before);
        EXPECT_EQ(first_difference(read_file(dir / TILE), "older tile\n"), "");
        if (c.picture_there) {
            EXPECT_EQ(first_difference(read_file(dir / PICTURE), "older picture\n"), "");
            EXPECT_EQ(read_file(dir / WORLD), "older world file\n");
        }
        struct stat status {};
        ASSERT_EQ(stat((dir / TILE).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.tile_mode);
    }
}

// A directory where the picture or its world file goes: with --preview
// neither could be put in place, so the tile is not replaced either;
// without it the tile is written and the directory stays.
TEST(TilePicturePair, DirectoryInThePicturesPlace) {
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    for (const std::string& taken : {PICTURE, WORLD})
        for (const bool preview : {true, false}) {
            SCOPED_TRACE(taken + (preview ? ", --preview" : ", no picture"));
            TempDir dir;
            fixtures::write_file(dir / "in", dem);
            fixtures::write_file(dir / TILE, "older tile\n");
            std::filesystem::create_directory(dir / taken);
            ProcessOptions options;
            options.directory = dir.path();
            std::vector<std::string> argv{DEMTILE_PROGRAM, "in"};
            if (preview) argv.insert(argv.begin() + 1, "--preview");
            const ProcessResult run = run_program(argv, options);
            EXPECT_EQ(entries(dir), sorted({"in", TILE, taken}));
            EXPECT_TRUE(std::filesystem::is_directory(dir / taken));
            if (!preview) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(std::filesystem::file_size(dir / TILE), 5245474u);
                continue;
            }
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... \n");
            EXPECT_EQ(run.err, "*** \"" + taken + "\": Is a directory\n");
            EXPECT_EQ(read_file(dir / TILE), "older tile\n");
        }
}

// A run whose tile's lock another process holds says what it waits for,
// once the wait has lasted a second, and converts when the lock is let go.
TEST(TilePicturePair, WaitForAHeldLockIsTold) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, fixtures::sample_elevation));
    fixtures::write_file(dir / TILE, "older tile\n");
    const std::string lock = dir / ("." + TILE + ".lock");
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::thread let_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        close(held);
    });
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult run = run_program({DEMTILE_PROGRAM, "in"}, options);
    let_go.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "*** \".34:35:77:78.elv.lock\": waiting for another process, which holds the lock of "
                       "\"34:35:77:78.elv\" (at most 60 s)\n");
    EXPECT_EQ(run.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... \nDone!\n");
    EXPECT_EQ(std::filesystem::file_size(dir / TILE), 5245474u);
}
