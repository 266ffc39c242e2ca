// demtile's picture options against what a user or the file system puts
// in their way: --no-clobber with something that is no tile under the
// tile's name, and --preview-range operands that hold no land.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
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

}  // namespace
