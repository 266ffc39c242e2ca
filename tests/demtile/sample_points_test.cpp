// The points of a raster of whole meters, taken straight from its samples,
// against the plain rule (raster_sampling.h: the sample's elevation, then
// the point's value from it alone), with each instruction set: 16-bit
// samples side by side, every third, and at no regular spacing, up to the
// row's end, with and without the file's void.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geotiff/raster_sampling.h"
#include "instruction_sets.h"
#include "tile/grid.h"

namespace {

using namespace demtile;

INSTRUCTION_SET_SUITE(SamplePoints);

std::vector<std::int32_t> by_the_rule(SampleType type, const std::vector<unsigned char>& row, int row_start,
                                      const std::vector<int>& columns, const ValueRule& rule) {
    std::vector<double> values(columns.size());
    sample_values(type, row.data(), row_start, columns.data(), columns.size(), rule, values.data());
    std::vector<std::int32_t> points;
    for (double value : values) points.push_back(std::isnan(value) ? TILE_VOID : rounded_meters(value, 1));
    return points;
}

TEST_P(SamplePoints, AsThePlainRuleGivesThem) {
    constexpr int WIDTH = 3601;
    constexpr auto SAMPLES = static_cast<std::size_t>(WIDTH);
    // Every value a 16-bit sample may hold turns up: a pattern through the
    // range, with -32768, -32767, the voids and the largest values among them.
    std::vector<std::int16_t> samples(SAMPLES);
    for (std::size_t i = 0; i < SAMPLES; ++i) samples[i] = static_cast<std::int16_t>(i * 7919 + (i % 5 == 0 ? 13 : 0));
    for (std::size_t i : {0u, 1u, 3u, 45u, 48u, 3597u, 3600u}) samples[i] = INT16_MIN;
    for (std::size_t i : {2u, 6u, 30u, 3591u}) samples[i] = -9999;
    for (std::size_t i : {9u, 60u, 3594u}) samples[i] = INT16_MAX;
    samples[12] = -32767;
    std::vector<unsigned char> row(SAMPLES * 2);
    std::memcpy(row.data(), samples.data(), row.size());

    struct Columns {
        const char* what;
        int first, step, count;
    };
    const Columns layouts[] = {
        {"every third, from 0 (1\" samples on 3\" points)", 0, 3, 1201},
        {"every third, from 1", 1, 3, 1200},
        {"every third, to the row's last sample", 2, 3, 1200},
        {"side by side", 0, 1, WIDTH},
        {"side by side, to the row's end, from 5", 5, 1, WIDTH - 5},
        {"every second", 0, 2, 1801},
        {"every fourth", 3, 4, 899},
        {"a few", 3590, 3, 4},
    };
    struct Rule {
        const char* what;
        ValueRule rule;
    };
    const Rule rules[] = {
        {"no void", {}},
        {"the file's void -9999", {true, -9999, 1, 0}},
        {"a void no sample holds (-9999.5)", {true, -9999.5, 1, 0}},
        {"a void past the 16-bit range (40000)", {true, 40000, 1, 0}},
        {"NaN as the void", {true, NAN, 1, 0}},
    };
    for (const Columns& layout : layouts) {
        for (const Rule& rule : rules) {
            SCOPED_TRACE(std::string(layout.what) + ", " + rule.what);
            std::vector<int> columns;
            for (int k = 0; k < layout.count; ++k) columns.push_back(layout.first + k * layout.step);
            const std::vector<std::int32_t> expected = by_the_rule(SampleType::int16, row, 0, columns, rule.rule);
            std::vector<std::int32_t> points(columns.size(), 12345);
            sample_points(SampleType::int16, row.data(), 0, WIDTH, columns.data(), columns.size(), rule.rule,
                          points.data(), GetParam());
            EXPECT_EQ(points, expected);
        }
    }
    // A tile's row: its columns counted from the tile's first, the loads
    // held within its width; and columns that are every third except one.
    {
        std::vector<int> columns;
        for (int k = 0; k < 100; ++k) columns.push_back(1024 + 3 * k + (k == 37 ? 1 : 0));
        const std::vector<unsigned char> tile_row(row.begin() + 2048, row.begin() + 2048 + 2 * 320);
        const std::vector<std::int32_t> expected = by_the_rule(SampleType::int16, tile_row, 1024, columns, {true, -9999, 1, 0});
        std::vector<std::int32_t> points(columns.size(), 12345);
        sample_points(SampleType::int16, tile_row.data(), 1024, 320, columns.data(), columns.size(), {true, -9999, 1, 0},
                      points.data(), GetParam());
        EXPECT_EQ(points, expected);
    }
}

}  // namespace
