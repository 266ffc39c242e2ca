#include "geotiff/raster_sampling.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "tile/grid.h"

namespace demtile {

bool axis_sample(const RasterAxis& axis, std::int64_t position, AxisSample& sample) {
    // Count from the first sample, in the axis's own direction.
    std::int64_t offset = position - axis.first;
    std::int64_t step = axis.step;
    if (step < 0) offset = -offset, step = -step;
    if (offset < 0) return false;
    const std::int64_t first = offset / step;
    const std::int64_t beyond = offset % step;  // how far past sample `first`, in units
    if (first >= axis.count || (beyond != 0 && first + 1 >= axis.count)) return false;
    sample.first = static_cast<int>(first);
    if (beyond == 0) {
        sample.near = 1;
        sample.far = 0;
    } else {
        const std::int64_t common = std::gcd(beyond, step);
        sample.near = (step - beyond) / common;
        sample.far = beyond / common;
    }
    return true;
}

int sample_bytes(SampleType type) {
    switch (type) {
    case SampleType::int8: case SampleType::uint8: return 1;
    case SampleType::int16: case SampleType::uint16: return 2;
    case SampleType::int32: case SampleType::uint32: case SampleType::float32: return 4;
    case SampleType::float64: return 8;
    }
    return 1;
}

namespace {

template <typename Sample>
void values_of(const unsigned char* row, int row_start, const int* columns, std::size_t count, const ValueRule& rule,
               double* values) {
    for (std::size_t k = 0; k < count; ++k) {
        Sample sample;
        std::memcpy(&sample, row + static_cast<std::size_t>(columns[k] - row_start) * sizeof(Sample), sizeof sample);
        values[k] = sample_elevation(static_cast<double>(sample), rule);
    }
}

}  // namespace

void sample_values(SampleType type, const unsigned char* row, int row_start, const int* columns, std::size_t count,
                   const ValueRule& rule, double* values) {
    switch (type) {
    case SampleType::int8: values_of<std::int8_t>(row, row_start, columns, count, rule, values); break;
    case SampleType::uint8: values_of<std::uint8_t>(row, row_start, columns, count, rule, values); break;
    case SampleType::int16: values_of<std::int16_t>(row, row_start, columns, count, rule, values); break;
    case SampleType::uint16: values_of<std::uint16_t>(row, row_start, columns, count, rule, values); break;
    case SampleType::int32: values_of<std::int32_t>(row, row_start, columns, count, rule, values); break;
    case SampleType::uint32: values_of<std::uint32_t>(row, row_start, columns, count, rule, values); break;
    case SampleType::float32: values_of<float>(row, row_start, columns, count, rule, values); break;
    case SampleType::float64: values_of<double>(row, row_start, columns, count, rule, values); break;
    }
}

std::int32_t rounded_meters(double sum, std::int64_t weight) {
    if (weight == 1) return static_cast<std::int32_t>(std::round(sum));
    const auto whole = static_cast<double>(weight);
    double nearest = std::round(sum / whole);
    // The division rounds the quotient once. The remainder is exact for
    // the small weights the axes give. It tells which whole meter is
    // nearest, and breaks a tie away from zero.
    const double twice_rest = 2 * (sum - nearest * whole);
    if (twice_rest > whole || (twice_rest == whole && nearest >= 0)) nearest += 1;
    else if (twice_rest < -whole || (twice_rest == -whole && nearest <= 0)) nearest -= 1;
    return static_cast<std::int32_t>(nearest);
}

std::int32_t point_value(const double* values, const std::int64_t* weights, int count) {
    double sum = 0;
    std::int64_t weight = 0;
    for (int k = 0; k < count; ++k) {
        if (weights[k] == 0 || std::isnan(values[k])) continue;
        sum += static_cast<double>(weights[k]) * values[k];
        weight += weights[k];
    }
    if (weight == 0) return TILE_VOID;
    return rounded_meters(sum, weight);
}

}  // namespace demtile
