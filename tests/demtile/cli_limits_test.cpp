// --bounds beyond the world: each end is held within it before it is made
// a cell's integer degrees, so bounds such as 1e300 hold no cell and
// write no tile, and bounds around the world hold every cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demtile_tests.h"

namespace {

TEST(CliLimits, BoundsBeyondTheWorld) {
    TempDir dir;
    ASSERT_TRUE(shell(dir, "unzip -q '" + std::string(ELEVATION_DATA) + "/N44W072.hgt.zip'"));
    const std::string tile = "44:45:71:72.elv";
    const std::vector<std::vector<std::string>> holding_no_cell = {
        {"1e300", "-1e300", "1e301", "1e301"},
        {"1e10", "-72", "1e11", "-71"},
        {"44", "1e10", "45", "1e11"},
        {"-1e11", "-72", "-1e10", "-71"},
    };
    for (const std::vector<std::string>& bounds : holding_no_cell) {
        SCOPED_TRACE(bounds[0] + " " + bounds[1] + " " + bounds[2] + " " + bounds[3]);
        std::vector<std::string> args = {"-q", "--bounds"};
        args.insert(args.end(), bounds.begin(), bounds.end());
        args.push_back("N44W072.hgt");
        const ProcessResult run = demtile_in(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                  "*** \"--bounds\": needs bounds that hold a whole 1-degree cell\n");
        EXPECT_FALSE(std::filesystem::exists(dir / tile));
    }
    const ProcessResult world = demtile_in(dir, {"-q", "--bounds", "-1e300", "-1e300", "1e300", "1e300", "N44W072.hgt"});
    EXPECT_EQ(world.status, 0) << world.err;
    EXPECT_TRUE(std::filesystem::exists(dir / tile));
}

}  // namespace
