// Grids and SRTM points come cleared, a fresh mapping or the one kept from
// the last freed, whatever that one held.
#include <gtest/gtest.h>

#include <algorithm>

#include "tile/grid.h"

namespace {

using namespace demtile;

TEST(Grids, EachMadeCleared) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        GridPointer grid = make_grid();
        SrtmPointsPointer points = make_srtm_points();
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(grid->profile_step, 1);
        for (const auto& profile : grid->profiles)
            ASSERT_TRUE(std::all_of(profile, profile + PROFILE_STRIDE, [](std::int32_t cell) { return cell == 0; }));
        for (const auto& row : points->rows)
            ASSERT_TRUE(std::all_of(row, row + PROFILE_POINTS, [](std::int16_t point) { return point == 0; }));
        // What the next one must not show.
        for (auto& profile : grid->profiles) std::fill(profile, profile + PROFILE_STRIDE, TILE_VOID);
        for (auto& row : points->rows) std::fill(row, row + PROFILE_POINTS, std::int16_t{TILE_VOID});
        grid->profile_step = 3;
    }
    // Two at once, as a GeoTIFF's group holds them: the second is a mapping of its own.
    GridPointer first = make_grid(), second = make_grid();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->profiles[600][600], 0);
}

}  // namespace
