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
// The bands from this one up have floors a step apart, in a legend of
// land_legend's, and steps of at most MAX_SPACING meters keep 12 of them
// in 15 bits (divided_bands).
constexpr int SPACED_FROM = WATER_BANDS + 1;
constexpr std::int32_t MAX_SPACING = 2600;
static_assert((BANDS - SPACED_FROM) * MAX_SPACING < 1 << 15);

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
//   difference  a - b in 32 bits, wrapping
//   to_float    converts to Float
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
// and where DIVIDES is true (the bands of spaced floors, divided_bands):
//   add16, subs16 (saturating), max16, min16, mulhi_u16 (the high half of
//               the unsigned product), shift_right16 (unsigned), above
//               (adds 1 to `count` where the value is above the bound)
// and where CHECKS_VOIDS is true (the four blends of near cost more than
// a test of the four neighbours for the void, which most vectors of cells
// are without; AVX-512's masked moves cost as little as the test):
//   none_void   whether no lane of the four vectors is the void
// and where LOOKS_UP is true (the light from the light table):
//   splat32, add32, either (or), shift7 (each lane 7 bits left)
//   no_bits     whether no lane has a bit of `mask`
//   look_up     the byte at `table` + the lane's value, in each lane

#if defined(__SSE2__)
struct Sse2Kernel {
    static constexpr int LANES = 4;
    static constexpr bool LOOKS_UP = true;
    static constexpr bool DIVIDES = true;
    static constexpr bool CHECKS_VOIDS = true;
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
    static bool none_void(Int a, Int b, Int c, Int d) {
        const Int v = _mm_set1_epi32(TILE_VOID);
        const Int any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, v), _mm_cmpeq_epi32(b, v)),
                                     _mm_or_si128(_mm_cmpeq_epi32(c, v), _mm_cmpeq_epi32(d, v)));
        return _mm_movemask_epi8(any) == 0;
    }
    static Int difference(Int a, Int b) { return _mm_sub_epi32(a, b); }
    static Float to_float(Int a) { return _mm_cvtepi32_ps(a); }
    static Int splat32(std::int32_t v) { return _mm_set1_epi32(v); }
    static Int add32(Int a, Int b) { return _mm_add_epi32(a, b); }
    static Int either(Int a, Int b) { return _mm_or_si128(a, b); }
    static Int shift7(Int a) { return _mm_slli_epi32(a, 7); }
    static bool no_bits(Int value, Int mask) {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(value, mask), zero())) == 0xffff;
    }
    // Without a gather, the indices come out two lanes at a time, and
    // their levels go back in the same way.
    static Int look_up(const std::uint8_t* table, Int index) {
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
        const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
        const std::uint64_t first = table[low & 0xffffffff] | std::uint64_t{table[low >> 32]} << 32;
        const std::uint64_t second = table[high & 0xffffffff] | std::uint64_t{table[high >> 32]} << 32;
        return _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)),
                                  _mm_cvtsi64_si128(static_cast<long long>(second)));
    }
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
        for (const Int& bound : bounds) count = above(count, values, bound);
        return count;
    }
    static Int above(Int count, Int values, Int bound) { return _mm_sub_epi16(count, _mm_cmpgt_epi16(values, bound)); }
    static Int add16(Int a, Int b) { return _mm_add_epi16(a, b); }
    static Int subs16(Int a, Int b) { return _mm_subs_epi16(a, b); }
    static Int max16(Int a, Int b) { return _mm_max_epi16(a, b); }
    static Int min16(Int a, Int b) { return _mm_min_epi16(a, b); }
    static Int mulhi_u16(Int a, Int b) { return _mm_mulhi_epu16(a, b); }
    static Int shift_right16(Int a, int count) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(count)); }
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
    static constexpr bool LOOKS_UP = false;
    static constexpr bool DIVIDES = true;
    static constexpr bool CHECKS_VOIDS = true;
    using Int = __m256i;
    using Float = __m256;
    AVX2_LANE Int load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    AVX2_LANE Float splat(float v) { return _mm256_set1_ps(v); }
    AVX2_LANE Int splat16(std::int16_t v) { return _mm256_set1_epi16(v); }
    AVX2_LANE Int zero() { return _mm256_setzero_si256(); }
    AVX2_LANE Int near(Int neighbour, Int own) {
        return _mm256_blendv_epi8(neighbour, own, _mm256_cmpeq_epi32(neighbour, _mm256_set1_epi32(TILE_VOID)));
    }
    AVX2_LANE Int difference(Int a, Int b) { return _mm256_sub_epi32(a, b); }
    AVX2_LANE Float to_float(Int a) { return _mm256_cvtepi32_ps(a); }
    AVX2_LANE bool none_void(Int a, Int b, Int c, Int d) {
        const Int v = _mm256_set1_epi32(TILE_VOID);
        const Int any = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(a, v), _mm256_cmpeq_epi32(b, v)),
                                        _mm256_or_si256(_mm256_cmpeq_epi32(c, v), _mm256_cmpeq_epi32(d, v)));
        return _mm256_testz_si256(any, any) != 0;
    }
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
        for (const Int& bound : bounds) count = above(count, values, bound);
        return count;
    }
    AVX2_LANE Int above(Int count, Int values, Int bound) {
        return _mm256_sub_epi16(count, _mm256_cmpgt_epi16(values, bound));
    }
    AVX2_LANE Int add16(Int a, Int b) { return _mm256_add_epi16(a, b); }
    AVX2_LANE Int subs16(Int a, Int b) { return _mm256_subs_epi16(a, b); }
    AVX2_LANE Int max16(Int a, Int b) { return _mm256_max_epi16(a, b); }
    AVX2_LANE Int min16(Int a, Int b) { return _mm256_min_epi16(a, b); }
    AVX2_LANE Int mulhi_u16(Int a, Int b) { return _mm256_mulhi_epu16(a, b); }
    AVX2_LANE Int shift_right16(Int a, int count) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(count)); }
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
    static constexpr bool LOOKS_UP = false;
    static constexpr bool DIVIDES = false;  // its search of the bounds costs as little
    static constexpr bool CHECKS_VOIDS = false;  // its near is a masked move
    using Int = __m512i;
    using Float = __m512;
    AVX512_LANE Int load(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    AVX512_LANE Float splat(float v) { return _mm512_set1_ps(v); }
    AVX512_LANE Int splat16(std::int16_t v) { return _mm512_set1_epi16(v); }
    AVX512_LANE Int zero() { return _mm512_setzero_si512(); }
    AVX512_LANE Int near(Int neighbour, Int own) {
        return _mm512_mask_mov_epi32(neighbour, _mm512_cmpeq_epi32_mask(neighbour, _mm512_set1_epi32(TILE_VOID)), own);
    }
    AVX512_LANE Int difference(Int a, Int b) { return _mm512_sub_epi32(a, b); }
    AVX512_LANE Float to_float(Int a) { return _mm512_cvtepi32_ps(a); }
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

void fill_light_table(const Light& light, LightTable& table) {
    for (int east = 0; east < LIGHT_SIDE; ++east)
        for (int north = 0; north < LIGHT_SIDE; ++north)
            table.levels[east * LIGHT_SIDE + north] =
                static_cast<std::uint8_t>(light_level(east - LIGHT_REACH, north - LIGHT_REACH, light));
    std::fill(std::end(table.levels) - 3, std::end(table.levels), std::uint8_t{0});
}

namespace {

// draw_picture_band with the light table, or with every level worked out
// where it is null.
void draw_band(const ElevationGrid& grid, const PictureRule& rule, const LightTable* table, int first_row,
               std::uint8_t* pixels, Instructions instructions) {
#if X86_INTRINSICS
    switch (instructions) {
    case Instructions::avx512: with_avx512::band_along_profiles(grid, rule, table, first_row, pixels); return;
    case Instructions::avx2: with_avx2::band_along_profiles(grid, rule, table, first_row, pixels); return;
    case Instructions::baseline: break;
    }
#else
    (void)instructions;
#endif
#if defined(__SSE2__)
    with_sse2::band_along_profiles(grid, rule, table, first_row, pixels);
#else
    // Without vectors, use the rule itself.
    (void)table;
    for (int t = 0; t < PICTURE_BAND; ++t)
        for (int j = 0; j < TILE_CELLS; ++j)
            pixels[static_cast<std::size_t>(t) * TILE_CELLS + static_cast<std::size_t>(j)] =
                picture_pixel(grid, TILE_CELLS - 1 - (first_row + t), TILE_CELLS - 1 - j, rule);
#endif
}

}  // namespace

void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, const LightTable& table, int first_row,
                       std::uint8_t* pixels, Instructions instructions) {
    draw_band(grid, rule, &table, first_row, pixels, instructions);
}

void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, const LightTable& table, int first_row,
                       std::uint8_t* pixels) {
    draw_band(grid, rule, &table, first_row, pixels, chosen_instructions());
}

void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels,
                       Instructions instructions) {
    draw_band(grid, rule, nullptr, first_row, pixels, instructions);
}

}  // namespace demtile
