// demtile on damaged and hostile input, end to end: the message, the status,
// and no partial or damaged tile left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "process.h"
#include "demtile_tests.h"

namespace {

// Address space, bytes; none for sanitized programs.
constexpr long long MEMORY_LIMIT = PROGRAMS_SANITIZED ? -1 : 32LL << 20;
constexpr std::size_t PROFILE_BYTES = 8192;     // a profile in the fixed-length form

const std::string& whole_dem() {
    static const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    return dem;
}

std::string early(int complete) {
    return "*** \"in\": the DEM ends early: " + std::to_string(complete) + " of 1201 profiles complete\n";
}

std::string not_a_dem(const char* field) {
    return std::string("*** \"in\": not a USGS DEM: the ") + field + " field holds no number\n";
}

}  // namespace

TEST(DemtileFaults, DamagedInputFailsCleanly) {
    const std::string& dem = whole_dem();
    std::mt19937 random(7);
    std::string garbage(20000, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    std::string with_nuls = dem;
    for (std::size_t at = 1024 + 200; at < with_nuls.size(); at += 997)
        if (with_nuls[at] == ' ') with_nuls[at] = '\0';
    const std::string digits(100'000'000, '7');

    struct Case {
        const char* name;
        std::string dem;
        int status;
        std::string err;  // "" where only its form is known: one "*** " line
        bool memory_limit = false;
    };
    const Case cases[] = {
        {"cut inside the header", dem.substr(0, 100), 255, not_a_dem("south-west corner longitude")},
        {"cut inside the corners", dem.substr(0, 600), 255, not_a_dem("north-east corner longitude")},
        {"cut after the header", dem.substr(0, 900), 255, early(0)},
        {"cut inside the record mark", dem.substr(0, 1030), 255, early(0)},
        {"cut inside a profile header", dem.substr(0, 1024 + 100), 255, early(0)},
        {"cut inside a number", dem.substr(0, 1024 + 600 * PROFILE_BYTES + 144 + 6 * 10 + 4), 255, early(600)},
        {"cut inside the last number", dem.substr(0, dem.size() - 8192 + 144 + 6 * 1100 + 5), 255, early(1200)},
        {"binary garbage", garbage, 255, ""},
        // a NUL in a profile header makes a token of its own there
        {"NUL bytes between values", with_nuls, 255, ""},
        {"100 MB of digits", digits, 255, "", true},
        {"a header, then 100 MB of digits", dem.substr(0, 1024) + digits, 255,
         "*** \"in\": profile 1 of 1201 is out of step: its header reads \"0\" where \"1 1 1201 1\" (row, column, "
         "elevations, columns) belongs\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fixtures::write_file(dir / "in", c.dem);
        ProcessOptions options;
        options.directory = dir.path();
        if (c.memory_limit) options.address_space_limit = MEMORY_LIMIT;
        ProcessResult run = run_program({DEMTILE_PROGRAM, "in"}, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "in"}));
            continue;
        }
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(run.err.rfind("*** \"in\": ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.out.rfind("Reading \"in\"...", 0), 0u);
        EXPECT_EQ(run.out.back(), '\n');
        EXPECT_EQ(entries(dir), std::vector<std::string>{"in"});
    }
}

TEST(DemtileFaults, UnwritableDirectoryKeepsTheOlderTile) {
    TempDir dir;
    fixtures::write_file(dir / "in", whole_dem());
    fixtures::write_file(dir / "34:35:77:78.elv", "older tile\n");
    // Read and enter, but not write; as root the run is made as nobody, from
    // a copy of the program that nobody can reach wherever the build is.
    TempDir bin;
    std::filesystem::copy_file(DEMTILE_PROGRAM, bin / "demtile");
    chmod(bin.path().c_str(), 0755);
    chmod(dir.path().c_str(), 0555);
    ProcessOptions options;
    options.directory = dir.path();
    options.unprivileged = true;
    ProcessResult run = run_program({bin / "demtile", "in"}, options);
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... \n");
    EXPECT_EQ(run.err, "*** \"34:35:77:78.elv\": Permission denied\n");
    EXPECT_EQ(read_file(dir / "34:35:77:78.elv"), "older tile\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "in"}));
}

TEST(DemtileFaults, ConvertsWithinTheMemoryLimit) {
    TempDir dir;
    ProcessOptions options;
    options.directory = dir.path();
    options.input = whole_dem();
    options.address_space_limit = MEMORY_LIMIT;
    ProcessResult run = run_program({DEMTILE_PROGRAM, "-"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entries(dir), std::vector<std::string>{"34:35:77:78.elv"});
}

// Short of memory at any point, a run either converts the DEM in full or
// fails with one message and leaves nothing.
TEST(DemtileFaults, ShortOfMemoryConvertsOrFailsCleanly) {
    if (PROGRAMS_SANITIZED) GTEST_SKIP() << "sanitized programs need more address space";
    TempDir reference;
    fixtures::write_file(reference / "in", whole_dem());
    ProcessOptions unlimited;
    unlimited.directory = reference.path();
    ASSERT_EQ(run_program({DEMTILE_PROGRAM, "in"}, unlimited).status, 0);
    const std::string tile = read_file(reference / "34:35:77:78.elv");

    // Below the address space the system's loader needs to start the
    // program with its shared libraries, nothing of the program runs.
    long long lowest = 8;
    for (;; ++lowest) {
        ProcessOptions starting;
        starting.address_space_limit = lowest << 20;
        if (run_program({DEMTILE_PROGRAM, "--version"}, starting).status == 0 || lowest == 40) break;
    }
    int converted = 0, failed = 0;
    for (long long mebibytes = lowest; mebibytes <= 40; ++mebibytes) {
        SCOPED_TRACE(mebibytes);
        TempDir dir;
        fixtures::write_file(dir / "in", whole_dem());
        ProcessOptions options;
        options.directory = dir.path();
        options.address_space_limit = mebibytes << 20;
        ProcessResult run = run_program({DEMTILE_PROGRAM, "in"}, options);
        if (run.status == 0) {
            ++converted;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "in"}));
            EXPECT_TRUE(read_file(dir / "34:35:77:78.elv") == tile);
        } else {
            ++failed;
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err.rfind("*** \"", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("Cannot allocate memory"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            EXPECT_EQ(entries(dir), std::vector<std::string>{"in"});
        }
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(failed, 0);
}
