/*
 * Turns a row of stored samples into tile points by one of two routes. The general route makes
 * elevations in doubles, NaN for voids (sample_values), and then weighs up to four of them into a
 * rounded meter (point_value), with weights that come from axis_sample. The short route,
 * sample_points, copies samples straight to points and holds only where samples_are_whole_meters
 * is true. Both must give the same points, so a change to the void rule in one has to be made in
 * the other.
 */
#include "geotiff/raster_sampling.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "tile/grid.h"

namespace demtile {

// Works in whole units, so no rounding enters the weights. With first 100, step 20 and count 5,
// position 150 has offset 50, lies 10 past sample 2 and gets near 1 and far 1; position 155 gets
// near 1 and far 3. The step must not be 0.
bool axis_sample(const RasterAxis& axis, std::int64_t position, AxisSample& sample) {
    // Count from the first sample, in the axis's own direction.
    std::int64_t offset = position - axis.first;
    std::int64_t step = axis.step;
    if (step < 0) offset = -offset, step = -step;
    // Tested before the division, which truncates toward zero: an offset of -5 over a step of 20
    // would otherwise give sample 0.
    if (offset < 0) return false;
    const std::int64_t first = offset / step;
    const std::int64_t beyond = offset % step;  // how far past sample `first`, in units
    // The last sample itself is a hit, but nothing past it is, as there is no sample on the far
    // side. With 5 samples 20 apart, offset 80 gives sample 4 and offset 81 is refused.
    if (first >= axis.count || (beyond != 0 && first + 1 >= axis.count)) return false;
    sample.first = static_cast<int>(first);
    if (beyond == 0) {
        sample.near = 1;
        sample.far = 0;
    } else {
        // Dividing by the common factor keeps the weights small, which rounded_meters needs for an
        // exact remainder.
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
        // The columns count from the raster's first column, the bytes from row_start. memcpy is
        // used because the bytes need not be aligned for Sample.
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

// An offset of 5 would still give whole meters but returns false, since points_of does not apply
// the scale or offset.
bool samples_are_whole_meters(SampleType type, const ValueRule& rule) {
    const bool integer = type != SampleType::float32 && type != SampleType::float64;
    return integer && rule.scale == 1 && rule.offset == 0;
}

namespace {

// The file's void as a sample of type `Sample`, where it is one (a void
// of another value, -9999.5 in 16-bit samples, matches none).
template <typename Sample>
bool void_sample(const ValueRule& rule, std::int64_t& value) {
    const double lowest = std::numeric_limits<Sample>::lowest(), highest = std::numeric_limits<Sample>::max();
    // A NaN void differs from its own trunc and an infinite one is out of range, so both return
    // false. The range test must pass before the cast below, which is undefined for a value the
    // integer cannot hold.
    if (!rule.has_void || rule.void_value != std::trunc(rule.void_value) || rule.void_value < lowest ||
        rule.void_value > highest)
        return false;
    value = static_cast<std::int64_t>(rule.void_value);
    return true;
}

// sample_elevation's rule for whole meters, from point `from` on: the
// file's void, and any value past the largest elevation, are void.
template <typename Sample>
void points_of(const unsigned char* row, int row_start, const int* columns, std::size_t from, std::size_t count,
               const ValueRule& rule, std::int32_t* points) {
    // Stays 0 when the file's void is no sample value, which is why has_void is tested too:
    // without it, samples of 0 would become voids.
    std::int64_t void_value = 0;
    const bool has_void = void_sample<Sample>(rule, void_value);
    constexpr auto LARGEST = static_cast<std::int64_t>(LARGEST_ELEVATION);
    for (std::size_t k = from; k < count; ++k) {
        Sample sample;
        std::memcpy(&sample, row + static_cast<std::size_t>(columns[k] - row_start) * sizeof(Sample), sizeof sample);
        // Widened to 64 bits, so a large unsigned sample keeps its value: 4294967295 is compared
        // as such and becomes void, where 32 signed bits would make it -1.
        const auto value = static_cast<std::int64_t>(sample);
        const bool is_void = (has_void && value == void_value) || value < -LARGEST || value > LARGEST;
        points[k] = is_void ? TILE_VOID : static_cast<std::int32_t>(value);
    }
}

#if X86_INTRINSICS
// The same for 16-bit samples where the columns run side by side or every
// third (an arc-second raster's samples on 3" points), a group at a time;
// a group whose columns run otherwise, or whose loads would pass the row's
// end, and the last short group, go by the rule above. The only value
// past the largest elevation is -32768. Returns the points done.

// Eight points a step with AVX2: side by side from one load; every third
// from three, each shuffled into its place.
[[gnu::target(COMMON_AVX2)]] std::size_t int16_points_avx2(const unsigned char* row, int row_start, int row_samples,
                                                            const int* columns, std::size_t count, const ValueRule& rule,
                                                            std::int32_t* points) {
    std::int64_t void_value = 0;
    const bool has_void = void_sample<std::int16_t>(rule, void_value);
    const __m128i file_void = _mm_set1_epi16(static_cast<std::int16_t>(void_value));
    const __m128i lowest = _mm_set1_epi16(INT16_MIN);
    const __m256i sides = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i thirds = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    // The three masks gather samples 0, 3 and 6, then 9, 12 and 15, then 18 and 21. Each load
    // starts at the first sample its mask wants, so these lie at its bytes 0, 6 and 12. A -1
    // writes a zero byte, so the results can be joined with OR.
    const __m128i first = _mm_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 1, 6, 7, 12, 13, -1, -1, -1, -1);
    const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const int at = columns[k] - row_start;
        const __m256i apart = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + k)),
                                               _mm256_set1_epi32(columns[k]));
        const unsigned char* bytes = row + 2 * static_cast<std::size_t>(at);
        __m128i samples;
        // The last column wanted is 21 past the first, but the third load starts at sample 18 and
        // takes 8, so it reads through sample 25: 26 samples have to be left in the row.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(apart, thirds)) == -1 && at + 26 <= row_samples) {
            samples = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), first),
                             _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 18)), second)),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 36)), third));
        } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(apart, sides)) == -1 && at + 8 <= row_samples) {
            samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        } else {
            points_of<std::int16_t>(row, row_start, columns, k, k + 8, rule, points);
            continue;
        }
        __m128i voids = _mm_cmpeq_epi16(samples, lowest);
        if (has_void) voids = _mm_or_si128(voids, _mm_cmpeq_epi16(samples, file_void));
        // Voids are replaced while the lanes are still 16 bits wide, to match the mask. The
        // widening after it extends the sign, so -5 stays -5.
        samples = _mm_blendv_epi8(samples, _mm_set1_epi16(TILE_VOID), voids);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(points + k), _mm256_cvtepi16_epi32(samples));
    }
    return k;
}

// Sixteen points a step with AVX-512: side by side from one load; every
// third picked from two.
[[gnu::target(COMMON_AVX512)]] std::size_t int16_points_avx512(const unsigned char* row, int row_start,
                                                                int row_samples, const int* columns, std::size_t count,
                                                                const ValueRule& rule, std::int32_t* points) {
    std::int64_t void_value = 0;
    const bool has_void = void_sample<std::int16_t>(rule, void_value);
    const __m256i file_void = _mm256_set1_epi16(static_cast<std::int16_t>(void_value));
    const __m256i lowest = _mm256_set1_epi16(INT16_MIN);
    const __m512i sides = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i thirds = _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45);
    // Each constant holds two 16-bit indices, the low half first: 0x00030000 is 0 then 3. Indices
    // from 32 up pick from the second load, so 0x0021001E takes sample 30 of the first and sample
    // 1 of the second. The eight zeros fill the upper half, which the cast to 256 bits drops.
    const __m512i every_third = _mm512_setr_epi32(0x00030000, 0x00090006, 0x000F000C, 0x00150012, 0x001B0018,
                                                  0x0021001E, 0x00270024, 0x002D002A, 0, 0, 0, 0, 0, 0, 0, 0);
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const int at = columns[k] - row_start;
        const __m512i apart = _mm512_sub_epi32(_mm512_loadu_si512(columns + k), _mm512_set1_epi32(columns[k]));
        const unsigned char* bytes = row + 2 * static_cast<std::size_t>(at);
        __m256i samples;
        // Two loads of 32 samples are made although the last column is only 45 past the first, so
        // 64 samples have to be left.
        if (_mm512_cmpeq_epi32_mask(apart, thirds) == 0xFFFF && at + 64 <= row_samples) {
            samples = _mm512_castsi512_si256(
                _mm512_permutex2var_epi16(_mm512_loadu_si512(bytes), every_third, _mm512_loadu_si512(bytes + 64)));
        } else if (_mm512_cmpeq_epi32_mask(apart, sides) == 0xFFFF && at + 16 <= row_samples) {
            samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        } else {
            points_of<std::int16_t>(row, row_start, columns, k, k + 16, rule, points);
            continue;
        }
        __mmask16 voids = _mm256_cmpeq_epi16_mask(samples, lowest);
        if (has_void) voids |= _mm256_cmpeq_epi16_mask(samples, file_void);
        samples = _mm256_mask_blend_epi16(voids, samples, _mm256_set1_epi16(TILE_VOID));
        _mm512_storeu_si512(points + k, _mm512_cvtepi16_epi32(samples));
    }
    return k;
}
#endif

// 16-bit samples with the given instructions.
void int16_points(const unsigned char* row, int row_start, int row_samples, const int* columns, std::size_t count,
                  const ValueRule& rule, std::int32_t* points, Instructions instructions) {
    std::size_t done = 0;
#if X86_INTRINSICS
    switch (instructions) {
    case Instructions::avx512:
        done = int16_points_avx512(row, row_start, row_samples, columns, count, rule, points);
        break;
    case Instructions::avx2: done = int16_points_avx2(row, row_start, row_samples, columns, count, rule, points); break;
    case Instructions::baseline: break;
    }
#else
    (void)row_samples;
    (void)instructions;
#endif
    // Does the whole row for the baseline set, else the last short group: of 1201 points either
    // wide loop does 1200 and leaves one here.
    points_of<std::int16_t>(row, row_start, columns, done, count, rule, points);
}

}  // namespace

// Call it only where samples_are_whole_meters holds. The rule's scale and offset are not read
// here, and for the two float types `points` is left unwritten.
void sample_points(SampleType type, const unsigned char* row, int row_start, int row_samples, const int* columns,
                   std::size_t count, const ValueRule& rule, std::int32_t* points, Instructions instructions) {
    switch (type) {
    case SampleType::int8: points_of<std::int8_t>(row, row_start, columns, 0, count, rule, points); break;
    case SampleType::uint8: points_of<std::uint8_t>(row, row_start, columns, 0, count, rule, points); break;
    case SampleType::int16: int16_points(row, row_start, row_samples, columns, count, rule, points, instructions); break;
    case SampleType::uint16: points_of<std::uint16_t>(row, row_start, columns, 0, count, rule, points); break;
    case SampleType::int32: points_of<std::int32_t>(row, row_start, columns, 0, count, rule, points); break;
    case SampleType::uint32: points_of<std::uint32_t>(row, row_start, columns, 0, count, rule, points); break;
    case SampleType::float32: case SampleType::float64: break;  // not whole meters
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
    // Moves the result only if the rounded quotient picked the wrong side. For 5 over 2 it is 3
    // and twice the rest is -2, a tie already away from zero, so 3 stays. Had it come out as 2,
    // twice the rest would equal the weight and lift it to 3.
    if (twice_rest > whole || (twice_rest == whole && nearest >= 0)) nearest += 1;
    else if (twice_rest < -whole || (twice_rest == -whole && nearest <= 0)) nearest -= 1;
    return static_cast<std::int32_t>(nearest);
}

// The mean is over the weights that remain, so a void hands its share to the others: 10, void, 20
// and 40 with weights of 1 give 70 over 3, rounded to 23.
std::int32_t point_value(const double* values, const std::int64_t* weights, int count) {
    double sum = 0;
    std::int64_t weight = 0;
    for (int k = 0; k < count; ++k) {
        // Skipping is needed, not just weighing by 0, since one NaN would turn the whole sum into
        // NaN, even times 0.
        if (weights[k] == 0 || std::isnan(values[k])) continue;
        sum += static_cast<double>(weights[k]) * values[k];
        weight += weights[k];
    }
    if (weight == 0) return TILE_VOID;
    return rounded_meters(sum, weight);
}

}  // namespace demtile
