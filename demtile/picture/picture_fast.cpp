#include "picture/picture_fast.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace demtile {

namespace {

// The fast paths compute a band's first palette index as 16 x band - band
// (15 light levels a band). They take the elevations in 16 bits. A value
// outside 16 bits saturates, and still keeps its band, since every floor
// lies within 16 bits. The void keeps its own value too.
static_assert(LIGHT_LEVELS == 15 && VOID_INDEX < 256);
static_assert(TILE_VOID > INT16_MIN && WATER_FLOORS[1] > INT16_MIN + 1);
// The bounds of every band but the first. A value above a band's bound is
// in that band or a higher one.
constexpr int BOUNDS = BANDS - 1;
static_assert(BOUNDS == 15);

// A stretch of cells along a column, with the stretches of its four
// neighbours. Each neighbour of cell i is at index i of its pointer.
struct CellLine {
    const std::int32_t* here;
    const std::int32_t* north;
    const std::int32_t* south;
    const std::int32_t* east;
    const std::int32_t* west;
};

// ---- The kernels -----------------------------------------------------------
//
// Each kernel is a set of lane operations in one instruction set. A
// vector holds LANES cells of 32 bits (Int, Float), or twice as many of
// 16 bits (a packed Int):
//   load        loads LANES elevations
//   splat, splat16, zero   put one value in every lane
//   near        a neighbour's elevation, or the cell's own if the
//               neighbour is void
//   rise        a - b, wrapping, as floats
//   add, mul, div, sqrt, max, min   as the processor's single-precision
//               instructions (max and min return their second operand
//               when the first is not a number)
//   truncate    converts to Int, toward zero
//   pack16      packs two Ints into one of 16-bit lanes, saturating, in
//               an order of its own that store16 undoes
//   bands       in each 16-bit lane, how many bounds the value is greater
//               than. The bounds rise; each is given splatted in `bounds`,
//               and also in lanes 1 to 15 of `table`
//   first_index band * 16 - band + level
//   void_index  VOID_INDEX where the 16-bit elevation is the void
//   store16     stores the 16-bit lanes as 2 x LANES bytes, in cell order

#if defined(__SSE2__)
struct Sse2Kernel {
    static constexpr int LANES = 4;
    using Int = __m128i;
    using Float = __m128;
    static Int load(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Float splat(float v) { return _mm_set1_ps(v); }
    static Int splat16(std::int16_t v) { return _mm_set1_epi16(v); }
    static Int zero() { return _mm_setzero_si128(); }
    static Int select(Int mask, Int yes, Int no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
    static Int near(Int neighbour, Int own) {
        return select(_mm_cmpeq_epi32(neighbour, _mm_set1_epi32(TILE_VOID)), own, neighbour);
    }
    static Float rise(Int a, Int b) { return _mm_cvtepi32_ps(_mm_sub_epi32(a, b)); }
    static Float add(Float a, Float b) { return _mm_add_ps(a, b); }
    static Float mul(Float a, Float b) { return _mm_mul_ps(a, b); }
    static Float div(Float a, Float b) { return _mm_div_ps(a, b); }
    static Float sqrt(Float a) { return _mm_sqrt_ps(a); }
    static Float max(Float a, Float b) { return _mm_max_ps(a, b); }
    static Float min(Float a, Float b) { return _mm_min_ps(a, b); }
    static Int truncate(Float a) { return _mm_cvttps_epi32(a); }
    static Int pack16(Int low, Int high) { return _mm_packs_epi32(low, high); }
    static Int bands(Int values, const Int (&bounds)[BOUNDS], const std::int16_t (&)[32]) {
        Int count = zero();
        for (const Int& bound : bounds) count = _mm_sub_epi16(count, _mm_cmpgt_epi16(values, bound));
        return count;
    }
    static Int first_index(Int band, Int level) { return _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(band, 4), band), level); }
    static Int void_index(Int index, Int own) {
        return select(_mm_cmpeq_epi16(own, _mm_set1_epi16(TILE_VOID)), _mm_set1_epi16(VOID_INDEX), index);
    }
    static void store16(Int index, std::uint8_t* out) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(index, index));
    }
};
#endif

#if X86_INTRINSICS
#define AVX2_LANE [[gnu::target(COMMON_AVX2)]] static
struct Avx2Kernel {
    static constexpr int LANES = 8;
    using Int = __m256i;
    using Float = __m256;
    AVX2_LANE Int load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    AVX2_LANE Float splat(float v) { return _mm256_set1_ps(v); }
    AVX2_LANE Int splat16(std::int16_t v) { return _mm256_set1_epi16(v); }
    AVX2_LANE Int zero() { return _mm256_setzero_si256(); }
    AVX2_LANE Int near(Int neighbour, Int own) {
        return _mm256_blendv_epi8(neighbour, own, _mm256_cmpeq_epi32(neighbour, _mm256_set1_epi32(TILE_VOID)));
    }
    AVX2_LANE Float rise(Int a, Int b) { return _mm256_cvtepi32_ps(_mm256_sub_epi32(a, b)); }
    AVX2_LANE Float add(Float a, Float b) { return _mm256_add_ps(a, b); }
    AVX2_LANE Float mul(Float a, Float b) { return _mm256_mul_ps(a, b); }
    AVX2_LANE Float div(Float a, Float b) { return _mm256_div_ps(a, b); }
    AVX2_LANE Float sqrt(Float a) { return _mm256_sqrt_ps(a); }
    AVX2_LANE Float max(Float a, Float b) { return _mm256_max_ps(a, b); }
    AVX2_LANE Float min(Float a, Float b) { return _mm256_min_ps(a, b); }
    AVX2_LANE Int truncate(Float a) { return _mm256_cvttps_epi32(a); }
    // The pack works within each 128-bit half, so the two inputs' lanes
    // interleave by fours. store16 puts them back in order.
    AVX2_LANE Int pack16(Int low, Int high) { return _mm256_packs_epi32(low, high); }
    AVX2_LANE Int bands(Int values, const Int (&bounds)[BOUNDS], const std::int16_t (&)[32]) {
        Int count = zero();
        for (const Int& bound : bounds) count = _mm256_sub_epi16(count, _mm256_cmpgt_epi16(values, bound));
        return count;
    }
    AVX2_LANE Int first_index(Int band, Int level) {
        return _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(band, 4), band), level);
    }
    AVX2_LANE Int void_index(Int index, Int own) {
        return _mm256_blendv_epi8(index, _mm256_set1_epi16(VOID_INDEX), _mm256_cmpeq_epi16(own, _mm256_set1_epi16(TILE_VOID)));
    }
    AVX2_LANE void store16(Int index, std::uint8_t* out) {
        const __m256i ordered = _mm256_permute4x64_epi64(index, 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(_mm256_castsi256_si128(ordered), _mm256_extracti128_si256(ordered, 1)));
    }
};
#undef AVX2_LANE

#define AVX512_LANE [[gnu::target(COMMON_AVX512)]] static
struct Avx512Kernel {
    static constexpr int LANES = 16;
    using Int = __m512i;
    using Float = __m512;
    AVX512_LANE Int load(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    AVX512_LANE Float splat(float v) { return _mm512_set1_ps(v); }
    AVX512_LANE Int splat16(std::int16_t v) { return _mm512_set1_epi16(v); }
    AVX512_LANE Int zero() { return _mm512_setzero_si512(); }
    AVX512_LANE Int near(Int neighbour, Int own) {
        return _mm512_mask_mov_epi32(neighbour, _mm512_cmpeq_epi32_mask(neighbour, _mm512_set1_epi32(TILE_VOID)), own);
    }
    AVX512_LANE Float rise(Int a, Int b) { return _mm512_cvtepi32_ps(_mm512_sub_epi32(a, b)); }
    AVX512_LANE Float add(Float a, Float b) { return _mm512_add_ps(a, b); }
    AVX512_LANE Float mul(Float a, Float b) { return _mm512_mul_ps(a, b); }
    AVX512_LANE Float div(Float a, Float b) { return _mm512_div_ps(a, b); }
    AVX512_LANE Float sqrt(Float a) { return _mm512_sqrt_ps(a); }
    AVX512_LANE Float max(Float a, Float b) { return _mm512_max_ps(a, b); }
    AVX512_LANE Float min(Float a, Float b) { return _mm512_min_ps(a, b); }
    AVX512_LANE Int truncate(Float a) { return _mm512_cvttps_epi32(a); }
    // The pack works within each 128-bit quarter, so the two inputs' lanes
    // interleave by fours. store16 puts them back in order.
    AVX512_LANE Int pack16(Int low, Int high) { return _mm512_packs_epi32(low, high); }
    // A binary search of the table, picking a bound for each lane with
    // vpermw. The count is the last lane of the table whose bound is below
    // the value, found one bit at a time.
    AVX512_LANE Int bands(Int values, const Int (&)[BOUNDS], const std::int16_t (&table)[32]) {
        const Int sorted = _mm512_loadu_si512(table);
        Int count = zero();
        for (std::int16_t bit = 8; bit > 0; bit /= 2) {
            const Int further = _mm512_or_si512(count, _mm512_set1_epi16(bit));
            count = _mm512_mask_mov_epi16(
                count, _mm512_cmpgt_epi16_mask(values, _mm512_permutexvar_epi16(further, sorted)), further);
        }
        return count;
    }
    AVX512_LANE Int first_index(Int band, Int level) {
        return _mm512_add_epi16(_mm512_sub_epi16(_mm512_slli_epi16(band, 4), band), level);
    }
    AVX512_LANE Int void_index(Int index, Int own) {
        return _mm512_mask_mov_epi16(index, _mm512_cmpeq_epi16_mask(own, _mm512_set1_epi16(TILE_VOID)),
                                     _mm512_set1_epi16(VOID_INDEX));
    }
    AVX512_LANE void store16(Int index, std::uint8_t* out) {
        const __m512i ordered = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), index);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi16_epi8(ordered));
    }
};
#undef AVX512_LANE
#endif

// The stretch of column `column`'s profile from tile row `base` upward.
inline const std::int32_t* stretch(const ElevationGrid& grid, int column, int base) {
    return grid.profiles[column_profile(column)] + base;
}

// Forty-eight columns at a time: three blocks of 16 across, so a group's
// 48 bytes in each row are written together.
constexpr int GROUP_COLUMNS = 48;
static_assert(TILE_CELLS % GROUP_COLUMNS == 0 && GROUP_COLUMNS % 16 == 0);

// Sets the group's columns into the band's rows. Each column holds
// PICTURE_BAND indices, from the band's south end.
inline void set_rows(const std::uint8_t (&columns)[GROUP_COLUMNS][PICTURE_BAND + 1], int first, std::uint8_t* pixels) {
    auto picture_row = [&](int cell) {  // of the cell `cell` rows up from the band's south
        return pixels + static_cast<std::size_t>(PICTURE_BAND - 1 - cell) * TILE_CELLS + first;
    };
#if defined(__SSE2__)
    // Sixteen rows at a time, in blocks of 16 x 16 pixels transposed in
    // registers. Each round interleaves the bytes of vectors i and i + 8.
    // That rotates the bits of the (vector, byte) index one place to the
    // left, so four rounds swap vector and byte.
    for (int cell = 0; cell < PICTURE_BAND; cell += 16)
        for (int part = 0; part < GROUP_COLUMNS; part += 16) {
            __m128i block[16];
            for (int k = 0; k < 16; ++k) block[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[part + k] + cell));
            for (int round = 0; round < 4; ++round) {
                __m128i next[16];
                for (int i = 0; i < 8; ++i) {
                    next[2 * i] = _mm_unpacklo_epi8(block[i], block[i + 8]);
                    next[2 * i + 1] = _mm_unpackhi_epi8(block[i], block[i + 8]);
                }
                std::copy(std::begin(next), std::end(next), block);
            }
            for (int t = 0; t < 16; ++t) _mm_storeu_si128(reinterpret_cast<__m128i*>(picture_row(cell + t) + part), block[t]);
        }
#else
    for (int cell = 0; cell < PICTURE_BAND; ++cell)
        for (int k = 0; k < GROUP_COLUMNS; ++k) picture_row(cell)[k] = columns[k][cell];
#endif
}

// ---- The algorithm, written once for every kernel ---------------------------
//
// picture_lanes.inc is compiled once for each kernel, for that kernel's
// instruction set (LANES_TARGET). So its vectors only pass between
// functions of the same instruction set.

#if defined(__SSE2__)
namespace with_sse2 {
using Kernel = Sse2Kernel;
#define LANES_TARGET
#include "picture/picture_lanes.inc"
#undef LANES_TARGET
}  // namespace with_sse2
#endif

#if X86_INTRINSICS
namespace with_avx2 {
using Kernel = Avx2Kernel;
#define LANES_TARGET [[gnu::target(COMMON_AVX2)]]
#include "picture/picture_lanes.inc"
#undef LANES_TARGET
}  // namespace with_avx2

namespace with_avx512 {
using Kernel = Avx512Kernel;
#define LANES_TARGET [[gnu::target(COMMON_AVX512)]]
#include "picture/picture_lanes.inc"
#undef LANES_TARGET
}  // namespace with_avx512
#endif

}  // namespace

void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels,
                       Instructions instructions) {
#if X86_INTRINSICS
    switch (instructions) {
    case Instructions::avx512: with_avx512::band_along_profiles(grid, rule, first_row, pixels); return;
    case Instructions::avx2: with_avx2::band_along_profiles(grid, rule, first_row, pixels); return;
    case Instructions::baseline: break;
    }
#else
    (void)instructions;
#endif
#if defined(__SSE2__)
    with_sse2::band_along_profiles(grid, rule, first_row, pixels);
#else
    // Without vectors, use the rule itself.
    for (int t = 0; t < PICTURE_BAND; ++t)
        for (int j = 0; j < TILE_CELLS; ++j)
            pixels[static_cast<std::size_t>(t) * TILE_CELLS + static_cast<std::size_t>(j)] =
                picture_pixel(grid, TILE_CELLS - 1 - (first_row + t), TILE_CELLS - 1 - j, rule);
#endif
}

void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels) {
    draw_picture_band(grid, rule, first_row, pixels, chosen_instructions());
}

}  // namespace demtile
