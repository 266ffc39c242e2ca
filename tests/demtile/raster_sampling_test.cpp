// How a tile's point takes its value from a raster's samples: where the
// point falls between samples on each axis, what a stored value means
// (voids, scale and offset), and the rounded mean of the samples around it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "geotiff/raster_sampling.h"
#include "tile/bounds.h"

using namespace demtile;

TEST(RasterSampling, WherePointsFallBetweenSamples) {
    // Copernicus at 60-70 degrees: columns 2" apart from 150 W.
    const RasterAxis columns{-150 * UNITS_PER_DEGREE, 2 * UNITS_PER_SECOND, 1800};
    AxisSample sample;
    ASSERT_TRUE(axis_sample(columns, -150 * UNITS_PER_DEGREE + 6 * UNITS_PER_SECOND, sample));  // on column 3
    EXPECT_EQ(sample.first, 3);
    EXPECT_EQ(sample.far, 0);
    ASSERT_TRUE(axis_sample(columns, -150 * UNITS_PER_DEGREE + 3 * UNITS_PER_SECOND, sample));  // halfway
    EXPECT_EQ(sample.first, 1);
    EXPECT_EQ(sample.near, 1);
    EXPECT_EQ(sample.far, 1);
    EXPECT_FALSE(axis_sample(columns, -149 * UNITS_PER_DEGREE, sample));  // the east neighbour's first column
    EXPECT_FALSE(axis_sample(columns, -150 * UNITS_PER_DEGREE - 1, sample));
    ASSERT_TRUE(axis_sample(columns, -149 * UNITS_PER_DEGREE - 2 * UNITS_PER_SECOND, sample));  // the last column
    EXPECT_EQ(sample.first, 1799);
    // GLO-90 at 50-60 degrees: 4.5" columns; 3" is two thirds of the way.
    const RasterAxis wide{0, 9 * UNITS_PER_SECOND / 2, 800};
    ASSERT_TRUE(axis_sample(wide, 3 * UNITS_PER_SECOND, sample));
    EXPECT_EQ(sample.first, 0);
    EXPECT_EQ(sample.near, 1);
    EXPECT_EQ(sample.far, 2);
    // Rows of a north-up raster run south: the step is negative.
    const RasterAxis rows{35 * UNITS_PER_DEGREE, -UNITS_PER_SECOND, 3600};
    ASSERT_TRUE(axis_sample(rows, 34 * UNITS_PER_DEGREE + 3 * UNITS_PER_SECOND, sample));
    EXPECT_EQ(sample.first, 3597);
    EXPECT_FALSE(axis_sample(rows, 34 * UNITS_PER_DEGREE, sample));  // the south neighbour's first row
}

TEST(RasterSampling, ValuesVoidsAndRounding) {
    struct Rounding {
        double sum;
        std::int64_t weight;
        std::int32_t meters;
    };
    const Rounding cases[] = {{2.5, 1, 3},  {-2.5, 1, -3}, {2.4999, 1, 2}, {5, 2, 3},  {-5, 2, -3},
                              {7, 4, 2},    {6, 4, 2},     {-6, 4, -2},    {1, 3, 0},  {2, 3, 1},
                              {0.5, 1, 1},  {-0.5, 1, -1}, {0, 1, 0},      {1001, 2, 501}};
    for (const Rounding& c : cases) EXPECT_EQ(rounded_meters(c.sum, c.weight), c.meters) << c.sum << " / " << c.weight;

    const ValueRule none, aster{true, -9999};
    EXPECT_TRUE(std::isnan(sample_elevation(NAN, none)));
    EXPECT_TRUE(std::isnan(sample_elevation(-32768, none)));
    EXPECT_TRUE(std::isnan(sample_elevation(-3.4028234663852886e38, none)));
    EXPECT_EQ(sample_elevation(-32767, none), -32767);
    EXPECT_EQ(sample_elevation(-9999, none), -9999);
    EXPECT_TRUE(std::isnan(sample_elevation(-9999, aster)));
    EXPECT_EQ(sample_elevation(8848.5, aster), 8848.5);
    // GDAL's scale and offset: decimeters in integers; the void compared
    // as stored, the range in meters.
    ValueRule decimeters{true, -32768, 0.1, 5};
    EXPECT_EQ(sample_elevation(-650, decimeters), -650 * 0.1 + 5);
    EXPECT_TRUE(std::isnan(sample_elevation(-32768, decimeters)));
    EXPECT_EQ(sample_elevation(-32767, decimeters), -32767 * 0.1 + 5);
    EXPECT_TRUE(std::isnan(sample_elevation(400000, decimeters)));  // 40,005 m
    // The mean of the four cells around a corner, voids left out.
    const double four[] = {100, 101, NAN, 104};
    const std::int64_t quarter[] = {1, 1, 1, 1};
    EXPECT_EQ(point_value(four, quarter, 4), 102);  // 305 / 3 = 101.67
    const double voids[] = {NAN, NAN, NAN, NAN};
    EXPECT_EQ(point_value(voids, quarter, 4), -32767);
    // A void with no weight does not make a sample void.
    const double on_sample[] = {250.5, NAN, NAN, NAN};
    const std::int64_t first_only[] = {1, 0, 0, 0};
    EXPECT_EQ(point_value(on_sample, first_only, 4), 251);
}
