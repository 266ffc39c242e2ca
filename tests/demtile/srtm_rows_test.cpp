// The points of an SRTM tile's rows, by each instruction set against the
// plain rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "instruction_sets.h"
#include "srtm/srtm_rows.h"

using namespace demtile;

// Each instruction set's points of an SRTM row are the rule's, point by
// point, for SRTM-3's rows and SRTM-1's every third point, with voids and
// the extremes, reading nothing past the row's last point (the rows are
// allocated to their last byte, which the sanitizers watch).
void expect_srtm_points_as_plain(Instructions instructions) {
    std::mt19937 random(31);
    const unsigned char pairs[][2] = {{0x80, 0x00}, {0x80, 0x01}, {0x7F, 0xFF}, {0xFF, 0xFF}, {0x00, 0x00}, {0x01, 0x2C}};
    for (int step : {1, 3}) {
        for (int count : {1, 7, 8, 9, 31, 33, 100, 1201}) {
            SCOPED_TRACE(std::to_string(step) + " x " + std::to_string(count));
            std::vector<unsigned char> row(static_cast<std::size_t>(2 * step * (count - 1) + 2));
            for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
                const unsigned char* pair = pairs[random() % std::size(pairs)];
                const bool plain = random() % 3 != 0;
                row[i] = plain ? static_cast<unsigned char>(random() % 256) : pair[0];
                row[i + 1] = plain ? static_cast<unsigned char>(random() % 256) : pair[1];
            }
            std::vector<std::int16_t> values(static_cast<std::size_t>(count) + 1, 12345);
            srtm_row_points(row.data(), step, count, values.data(), instructions);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(values[static_cast<std::size_t>(i)], srtm_point(row.data() + 2 * step * i)) << "point " << i;
            EXPECT_EQ(values.back(), 12345);
        }
    }
}

INSTRUCTION_SET_SUITE(SrtmRows);

TEST_P(SrtmRows, PointsAreTheRules) { expect_srtm_points_as_plain(GetParam()); }
