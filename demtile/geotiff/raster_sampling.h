// How a tile point takes its value from a raster's samples.
//
// A point that falls on a sample takes that sample's value. A point
// between samples takes the bilinear mean of the samples around it. On
// each axis it uses the two samples on either side, each weighted by how
// near it is. So a point halfway between two columns gets the mean of the
// two. A point on the corner shared by four cells (the whole seconds of an
// area-registered raster) gets the mean of the four. A void sample carries
// no weight. A point with no weight left is void. The value is rounded to
// the nearest meter, halves away from zero.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geotiff/georeference.h"
#include "simd/instructions.h"

namespace demtile {

// Where a position lies on an axis: sample `first` with weight `near`,
// and sample `first` + 1 with weight `far`. A `far` of 0 means the
// position is on sample `first` itself. The weights are in lowest terms.
struct AxisSample {
    int first = 0;
    std::int64_t near = 1;
    std::int64_t far = 0;
};

// Finds the samples around `position` (in units, as the axis counts
// them). Returns false if it lies outside the axis's samples.
bool axis_sample(const RasterAxis& axis, std::int64_t position, AxisSample& sample);

// What a raster's samples mean. A sample's elevation in meters is its
// stored value x `scale` + `offset`. These are GDAL's scale and offset,
// where the file has them (for example, decimeters stored as integers).
// The elevation is NaN for a void. A void is:
// - NaN itself;
// - the file's own void value (GDAL's NoData tag, or the void its product
//   documents). Like GDAL, this is compared with the stored value;
// - any elevation beyond +/-32767 m, which no place on earth reaches
//   (-32768 and -3.4e38 are common voids).
constexpr double LARGEST_ELEVATION = 32767;
struct ValueRule {
    bool has_void = false;
    double void_value = 0;  // as the samples hold it (a Float32 raster's in float precision)
    double scale = 1, offset = 0;
};
inline double sample_elevation(double stored, const ValueRule& rule) {
    if (rule.has_void && stored == rule.void_value) return NAN;
    const double meters = stored * rule.scale + rule.offset;
    return meters >= -LARGEST_ELEVATION && meters <= LARGEST_ELEVATION ? meters : NAN;  // NaN too
}

enum class SampleType { int8, uint8, int16, uint16, int32, uint32, float32, float64 };
int sample_bytes(SampleType type);

// The elevations of `count` samples of one row, NaN for voids. `row`
// holds samples in the machine's byte order, starting at column
// `row_start`. `columns` are counted from the raster's first column.
void sample_values(SampleType type, const unsigned char* row, int row_start, const int* columns, std::size_t count,
                   const ValueRule& rule, double* values);

// Whether a sample's elevation is its value as stored, in whole meters:
// an integer type, no scale or offset. A point on such a sample is the
// sample itself, and sample_points gives it without going through
// doubles.
bool samples_are_whole_meters(SampleType type, const ValueRule& rule);

// For such a raster: the points on the samples at `columns` of a row that
// holds `row_samples` samples from column `row_start`, as the tile holds
// them, TILE_VOID for voids. The same values as sample_values followed by
// point_value with the sample's weight alone, with every instruction set
// (which must be available): the wider ones take 16-bit samples that run
// side by side or every third a group at a time.
void sample_points(SampleType type, const unsigned char* row, int row_start, int row_samples, const int* columns,
                   std::size_t count, const ValueRule& rule, std::int32_t* points,
                   Instructions instructions = chosen_instructions());

// The nearest whole meter to `sum` / `weight`, halves away from zero.
// Needs weight > 0. The result is exact when `sum` is exact.
std::int32_t rounded_meters(double sum, std::int64_t weight);

// A point's value from up to four samples and their weights. Voids (NaN)
// and zero weights count for nothing. Returns -32767 (void) if nothing is
// left.
std::int32_t point_value(const double* values, const std::int64_t* weights, int count);

}  // namespace demtile
