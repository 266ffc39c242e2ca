#include "picture_fast.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace demtile {

namespace {

// The palette index a band's first level takes, 16 x band - band, and the
// elevations, in 16 bits, where a value past them saturates: it keeps its
// band, and the void keeps its own value.
static_assert(LIGHT_LEVELS == 15 && VOID_INDEX < 256);
static_assert(TILE_VOID > INT16_MIN && WATER_FLOORS[1] > INT16_MIN + 1);

// A stretch of cells along a column, and beside each its four neighbours,
// each at the cell's own index.
struct CellLine {
    const std::int32_t* here;
    const std::int32_t* north;
    const std::int32_t* south;
    const std::int32_t* east;
    const std::int32_t* west;
};

// ---- The kernels -----------------------------------------------------------
//
// Each is a set of lane operations of one instruction set, LANES cells of
// 32 bits a vector (Int, Float), or twice as many of 16 bits (the packed
// Int):
//   load        LANES elevations
//   near        a neighbour's elevation, or the cell's own where it is void
//   rise        a - b, wrapping, as floats
//   add, mul, div, sqrt, max, min   as the processor's single-precision
//               instructions (max and min give their second operand where
//               the first is not a number)
//   truncate    toward zero, to Int
//   pack16      two Ints into one of 16-bit lanes, saturating, in an order
//               of its own that store16 undoes
//   count_above a count plus one in each 16-bit lane where the value is
//               greater than the bound
//   first_index band * 16 - band + level
//   void_index  VOID_INDEX where the 16-bit elevation is the void
//   store16     the 16-bit lanes as 2 x LANES bytes, in cell order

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
    static Int count_above(Int count, Int values, Int bound) { return _mm_sub_epi16(count, _mm_cmpgt_epi16(values, bound)); }
    static Int first_index(Int band, Int level) { return _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(band, 4), band), level); }
    static Int void_index(Int index, Int own) {
        return select(_mm_cmpeq_epi16(own, _mm_set1_epi16(TILE_VOID)), _mm_set1_epi16(VOID_INDEX), index);
    }
    static void store16(Int index, std::uint8_t* out) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(index, index));
    }
};
#endif

#if DEMTILE_X86_BUILD
#define AVX2_LANE [[gnu::target(DEMTILE_AVX2)]] static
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
    // The packs work within each half: the halves' lanes interleave by fours.
    AVX2_LANE Int pack16(Int low, Int high) { return _mm256_packs_epi32(low, high); }
    AVX2_LANE Int count_above(Int count, Int values, Int bound) {
        return _mm256_sub_epi16(count, _mm256_cmpgt_epi16(values, bound));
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

#define AVX512_LANE [[gnu::target(DEMTILE_AVX512)]] static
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
    // The packs work within each quarter: the halves' lanes interleave by fours.
    AVX512_LANE Int pack16(Int low, Int high) { return _mm512_packs_epi32(low, high); }
    AVX512_LANE Int count_above(Int count, Int values, Int bound) {
        return _mm512_mask_sub_epi16(count, _mm512_cmpgt_epi16_mask(values, bound), count, _mm512_set1_epi16(-1));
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

// ---- The algorithm, over any kernel ----------------------------------------
//
// Written once for every kernel, and compiled only within each kernel's
// instruction set: the band functions at the end flatten it into
// themselves, so that no vector crosses a call. g++'s note on the ABI of
// vectors returned without those instruction sets does not apply (it
// comes where the templates are instantiated, at the end of the file).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The rule's constants, a lane each.
template <class K>
struct Constants {
    typename K::Float x, y, light_x, light_y, light_z, one, zero, top, half;
    typename K::Int floors[BANDS - 1];  // bands 1 on: a value above floor - 1 reaches it
    explicit Constants(const PictureRule& rule)
        : x(K::splat(rule.light.x)), y(K::splat(rule.light.y)), light_x(K::splat(rule.light.light_x)),
          light_y(K::splat(rule.light.light_y)), light_z(K::splat(rule.light.light_z)), one(K::splat(1.0f)),
          zero(K::splat(0.0f)), top(K::splat(LIGHT_LEVELS - 1)), half(K::splat(0.5f)) {
        for (int band = 1; band < BANDS; ++band)
            floors[band - 1] = K::splat16(static_cast<std::int16_t>(rule.legend.floors[band] - 1));
    }
};

// light_level of LANES cells from `i` on, as light_level takes its steps.
template <class K>
inline typename K::Int light_levels(const CellLine& at, int i, typename K::Int own, const Constants<K>& k) {
    using Float = typename K::Float;
    const Float east_rise = K::rise(K::near(K::load(at.east + i), own), K::near(K::load(at.west + i), own));
    const Float north_rise = K::rise(K::near(K::load(at.north + i), own), K::near(K::load(at.south + i), own));
    const Float normal_x = K::mul(east_rise, k.x), normal_y = K::mul(north_rise, k.y);
    const Float facing = K::add(K::add(K::mul(normal_x, k.light_x), K::mul(normal_y, k.light_y)), k.light_z);
    const Float length = K::sqrt(K::add(K::add(K::mul(normal_x, normal_x), K::mul(normal_y, normal_y)), k.one));
    const Float full = K::min(K::max(K::div(facing, length), k.zero), k.one);
    return K::truncate(K::add(K::mul(full, k.top), k.half));
}

// The palette indices of `count` cells of a line (count >= 2 x LANES), two
// vectors of cells a step; a line that is not a whole number of steps long
// ends in a step that overlaps the one before it, whose cells come out
// the same again.
template <class K>
inline void line_indices(const CellLine& line, int count, const Constants<K>& k, std::uint8_t* indices) {
    constexpr int STEP = 2 * K::LANES;
    const CellLine at = line;  // not reloaded after each store of indices
    for (int i = 0;; i += STEP) {
        if (i + STEP > count) i = count - STEP;
        const typename K::Int own_low = K::load(at.here + i), own_high = K::load(at.here + i + K::LANES);
        const typename K::Int level =
            K::pack16(light_levels<K>(at, i, own_low, k), light_levels<K>(at, i + K::LANES, own_high, k));
        const typename K::Int own = K::pack16(own_low, own_high);
        typename K::Int band = K::zero();
        for (const typename K::Int& floor : k.floors) band = K::count_above(band, own, floor);
        K::store16(K::void_index(K::first_index(band, level), own), indices + i);
        if (i + STEP >= count) break;
    }
}

// Forty-eight columns at a time: three blocks of 16 across, so that a row's
// 48 bytes of a group are written together.
constexpr int GROUP_COLUMNS = 48;
static_assert(TILE_CELLS % GROUP_COLUMNS == 0 && GROUP_COLUMNS % 16 == 0);

// Sets the group's columns, each PICTURE_BAND indices from the band's south,
// into the band's rows.
inline void set_rows(const std::uint8_t (&columns)[GROUP_COLUMNS][PICTURE_BAND + 1], int first, std::uint8_t* pixels) {
    auto picture_row = [&](int cell) {  // of the cell `cell` rows up from the band's south
        return pixels + static_cast<std::size_t>(PICTURE_BAND - 1 - cell) * TILE_CELLS + first;
    };
#if defined(__SSE2__)
    // Sixteen rows at a time, in blocks of 16 x 16 pixels transposed in
    // registers. Each round interleaves the bytes of vectors i and i + 8,
    // which rotates the bits of (vector, byte) one to the left; four rounds
    // swap them.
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

// draw_picture_band with the kernel K.
template <class K>
void band_along_profiles(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels) {
    const Constants<K> k(rule);
    const int step = grid.profile_step;
    const int base = TILE_CELLS - first_row - PICTURE_BAND;  // the band's southmost tile row
    // A column's indices from the band's south; in the southmost band the
    // line starts a row up, after the edge's cell, and so runs a cell past
    // the band (that index is never used).
    std::uint8_t columns[GROUP_COLUMNS][PICTURE_BAND + 1];
    auto stretch = [&](int column) { return grid.profiles[column_profile(column)] + base; };
    for (int first = 0; first < TILE_CELLS; first += GROUP_COLUMNS) {
        int last_profile = -1;
        for (int j = 0; j < GROUP_COLUMNS; ++j) {
            const int column = TILE_CELLS - 1 - (first + j);
            // Columns that repeat one profile have the same neighbours too.
            const int profile = profile_position(column_profile(column), step);
            if (profile == last_profile) {
                std::memcpy(columns[j], columns[j - 1], sizeof columns[j]);
                continue;
            }
            last_profile = profile;
            // The band crosses every profile: the one that comes in three
            // columns on is fetched ahead, while this one is worked.
            if (column >= 3)
                for (int cell = -1; cell <= PICTURE_BAND + 16; cell += 16)
                    __builtin_prefetch(stretch(column - 3) + std::max(cell, -base));
            const SideColumns sides = side_columns(column, step);
            const std::int32_t* here = stretch(column);
            const std::int32_t* east = sides.east < 0 ? here : stretch(sides.east);
            const std::int32_t* west = sides.west < 0 ? here : stretch(sides.west);
            if (base == 0) {
                columns[j][0] = picture_pixel(grid, 0, column, rule);  // the south edge
                line_indices<K>({here + 1, here + 2, here, east + 1, west + 1}, PICTURE_BAND, k, columns[j] + 1);
            } else {
                line_indices<K>({here, here + 1, here - 1, east, west}, PICTURE_BAND, k, columns[j]);
            }
        }
        set_rows(columns, first, pixels);
    }
}

#if defined(__SSE2__)
[[gnu::flatten]] void band_sse2(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels) {
    band_along_profiles<Sse2Kernel>(grid, rule, first_row, pixels);
}
#endif

#if DEMTILE_X86_BUILD
[[gnu::flatten, gnu::target(DEMTILE_AVX2)]] void band_avx2(const ElevationGrid& grid, const PictureRule& rule,
                                                          int first_row, std::uint8_t* pixels) {
    band_along_profiles<Avx2Kernel>(grid, rule, first_row, pixels);
}

[[gnu::flatten, gnu::target(DEMTILE_AVX512)]] void band_avx512(const ElevationGrid& grid, const PictureRule& rule,
                                                              int first_row, std::uint8_t* pixels) {
    band_along_profiles<Avx512Kernel>(grid, rule, first_row, pixels);
}
#endif

}  // namespace

void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels,
                       Instructions instructions) {
#if DEMTILE_X86_BUILD
    switch (instructions) {
    case Instructions::avx512: band_avx512(grid, rule, first_row, pixels); return;
    case Instructions::avx2: band_avx2(grid, rule, first_row, pixels); return;
    case Instructions::baseline: break;
    }
#else
    (void)instructions;
#endif
#if defined(__SSE2__)
    band_sse2(grid, rule, first_row, pixels);
#else
    // Without vectors, the rule itself.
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
