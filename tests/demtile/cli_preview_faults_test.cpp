// demtile's picture options against what a user or the file system puts
// in their way: --no-clobber with something that is no tile under the
// tile's name, and --preview-range operands that hold no land.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "dem_fixture.h"
#include "demtile_tests.h"
#include "process.h"

namespace {

// A directory where the tile goes is no tile to keep: -n fails the file as
// a run without it does, status 255, and writes no picture.
TEST(NoClobberFaults, DirectoryWhereTheTileGoesFails) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-q"}, {"-q", "-n"}, {"-q", "-n", "--preview"}, {"-q", "--no-clobber"}}) {
        std::string line;
        for (const std::string& option : options) line += option + " ";
        SCOPED_TRACE(line);
        TempDir dir;
        fixtures::write_file(dir / "a.dem", fixtures::make_dem({}, fixtures::sample_elevation));
        ASSERT_EQ(mkdir((dir / "34:35:77:78.elv").c_str(), 0777), 0);
        std::vector<std::string> args = options;
        args.push_back("a.dem");
        const ProcessResult run = demtile_in(dir, args);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "*** \"34:35:77:78.elv\": Is a directory\n");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "a.dem"}));
    }
}

// A lock file left in place marks what a killed run left of the tile: its
// hidden files, and a world file its picture never followed. A run under
// -n that keeps the tile removes them too, as any later run of the tile
// does, and keeps the tile and its picture.
TEST(NoClobberFaults, KeptTileLosesAKilledRunsLeftovers) {
    for (const bool with_picture : {false, true}) {
        SCOPED_TRACE(with_picture ? "a picture beside the tile" : "a world file alone");
        TempDir dir;
        fixtures::write_file(dir / "a.dem", fixtures::make_dem({}, fixtures::sample_elevation));
        fixtures::write_file(dir / "34:35:77:78.elv", "older tile\n");
        fixtures::write_file(dir / "34:35:77:78.pgw", "older world file\n");
        if (with_picture) fixtures::write_file(dir / "34:35:77:78.png", "older picture\n");
        fixtures::write_file(dir / ".34:35:77:78.elv.lock", "");
        fixtures::write_file(dir / ".34:35:77:78.png.999999999.0.part", "half a picture");
        fixtures::write_file(dir / ".34:35:77:78.elv.999999999.1.part", "half a tile");
        const ProcessResult run = demtile_in(dir, {"-q", "-n", "--preview", "a.dem"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "*** \"a.dem\": passed over: 34:35:77:78.elv is there already, and --no-clobber keeps it\n");
        EXPECT_EQ(read_file(dir / "34:35:77:78.elv"), "older tile\n");
        if (with_picture) {
            EXPECT_EQ(read_file(dir / "34:35:77:78.png"), "older picture\n");
            EXPECT_EQ(read_file(dir / "34:35:77:78.pgw"), "older world file\n");
            EXPECT_EQ(entries(dir),
                      (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.pgw", "34:35:77:78.png", "a.dem"}));
        } else {
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "a.dem"}));
        }
    }
}

// A --preview-range that holds no land, where land is drawn from 1 to
// 16383 m, is refused before any file is read, status 1, as a range with
// LOW not below HIGH is: drawn, every land cell would take one band.
TEST(PreviewRangeFaults, RangeWithoutLandIsRefused) {
    const std::string below = "no land in it: land begins at 1 m, so HIGH must be above 1";
    const std::string above = "no land in it: land is drawn up to 16383 m, so LOW must be below 16383";
    for (const auto& [range, why] : std::vector<std::pair<std::string, std::string>>{
             {"-5:0", below}, {"0:1", below}, {"-32767:-100", below}, {"+0:+1", below},
             {"16383:20000", above}, {"20000:30000", above}, {"16383:32767", above}}) {
        SCOPED_TRACE(range);
        TempDir dir;
        fixtures::write_file(dir / "a.dem", fixtures::make_dem({}, fixtures::sample_elevation));
        const ProcessResult run = demtile_in(dir, {"--preview-range", range, "a.dem"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string first = "*** \"" + range + "\": not a range of land for --preview-range: " + why + "\n";
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), first);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"a.dem"});
    }
    // The narrowest ranges that hold land at either end are drawn.
    for (const std::string range : {"-5:2", "16382:32767"}) {
        SCOPED_TRACE(range);
        TempDir dir;
        fixtures::write_file(dir / "a.dem", fixtures::make_dem({}, fixtures::sample_elevation));
        const ProcessResult run = demtile_in(dir, {"-q", "--preview-range", range, "a.dem"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.pgw", "34:35:77:78.png", "a.dem"}));
    }
}

}  // namespace
