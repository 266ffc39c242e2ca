#include "preview.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <new>
#include <vector>

#include "instructions.h"
#include "safe_file.h"
#include "srtm.h"
#include "tile_file.h"

namespace demtile {

std::string preview_file_name(const TileBounds& bounds) {
    std::string name = tile_file_name(bounds);
    name.replace(name.size() - 4, 4, ".png");
    return name;
}

namespace {

// The tint of an elevation in meters: blue below sea level, then green,
// olive, brown, grey rock and white peaks. No tint lacks green, so no
// shaded color can be the void color.
struct Stop {
    double meters;
    double red, green, blue;
};
constexpr Stop TINTS[] = {
    {-500, 40, 80, 160},   {-0.5, 90, 140, 200}, {0, 80, 150, 80},     {300, 140, 175, 95},
    {800, 190, 170, 110},  {1500, 160, 120, 90}, {2500, 150, 140, 135}, {4000, 250, 250, 250},
};

void tint(double meters, double& red, double& green, double& blue) {
    const Stop* upper = std::find_if(std::begin(TINTS), std::end(TINTS), [&](const Stop& s) { return s.meters >= meters; });
    if (upper == std::begin(TINTS) || upper == std::end(TINTS)) {
        const Stop& end = upper == std::end(TINTS) ? TINTS[std::size(TINTS) - 1] : TINTS[0];
        red = end.red, green = end.green, blue = end.blue;
        return;
    }
    const Stop& lower = upper[-1];
    const double t = (meters - lower.meters) / (upper->meters - lower.meters);
    red = lower.red + t * (upper->red - lower.red);
    green = lower.green + t * (upper->green - lower.green);
    blue = lower.blue + t * (upper->blue - lower.blue);
}

// The elevation bands of the tints, their upper bounds in meters (the last
// band has none): three of water, thirteen of land. An elevation is in the
// band of the number of bounds below it.
constexpr std::int32_t BAND_TOPS[TINT_CLASSES - 1] = {-200, -50, 0,    50,   100,  200,  300, 500,
                                                      800,  1200, 1600, 2000, 2500, 3000, 4000};
constexpr int TINT_LOW = -500, TINT_HIGH = 4000;
// The light of each shade level: 0.35 in full shadow to 1.15 facing the light.
constexpr double light_of(int level) { return 0.35 + 0.8 * level / (SHADE_LEVELS - 1); }

constexpr int band_of(std::int32_t meters) {
    return static_cast<int>(std::lower_bound(std::begin(BAND_TOPS), std::end(BAND_TOPS), meters) - std::begin(BAND_TOPS));
}

}  // namespace

const Palette& preview_palette() {
    static const Palette palette = [] {
        Palette p{};
        for (int band = 0; band < TINT_CLASSES; ++band) {
            // a band's tint is that of its middle
            const double low = band == 0 ? TINT_LOW : BAND_TOPS[band - 1];
            const double high = band == TINT_CLASSES - 1 ? TINT_HIGH + 500.0 : BAND_TOPS[band];
            double red, green, blue;
            tint((low + high) / 2, red, green, blue);
            for (int level = 0; level < SHADE_LEVELS; ++level) {
                auto channel = [&](double value) {
                    return static_cast<std::uint8_t>(std::clamp(value * light_of(level) + 0.5, 1.0, 255.0));
                };
                p.colors[band * SHADE_LEVELS + level] = Rgb{channel(red), channel(green), channel(blue)};
            }
        }
        p.colors[VOID_INDEX] = VOID_COLOR;
        return p;
    }();
    return palette;
}

namespace {

// Light from the north-west, 45 degrees above the horizon; the relief is
// drawn twice as steep as it is, so that low hills read too.
constexpr double EXAGGERATION = 2.0;
constexpr double LIGHT_ALTITUDE = 0.7853981633974483;  // 45 degrees
constexpr double METERS_PER_ARC_SECOND = 30.87;

// The light of a cell from the rises across it in meters (east over west,
// north over south), as a shade level (0 to SHADE_LEVELS - 1): the plain
// statement of the rule, a cell at a time. The surface faces (normal_x,
// normal_y, 1); the light falls on it as the cosine of the angle between
// that and the way toward the light.
inline int shade_level(std::int32_t east_rise, std::int32_t north_rise, const ShadeScales& scales) {
    const float normal_x = static_cast<float>(east_rise) * scales.x;
    const float normal_y = static_cast<float>(north_rise) * scales.y;
    const float shade = (normal_x * scales.light_x + normal_y * scales.light_y + scales.light_z) /
                        std::sqrt(normal_x * normal_x + normal_y * normal_y + 1);
    const float clamped = shade < 0.0f ? 0.0f : shade > 1.0f ? 1.0f : shade;
    return static_cast<int>(clamped * (SHADE_LEVELS - 1) + 0.5f);
}

// The difference a - b as the vector units take it, wrapping around
// rather than overflowing (elevations are far from that).
inline std::int32_t rise(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

ShadeScales shade_scales(const TileBounds& bounds) {
    const double latitude = (bounds.min_north + bounds.max_north) / 2 * 3.141592653589793 / 180;
    const double dy = 3 * METERS_PER_ARC_SECOND;
    const double dx = std::max(dy * std::cos(latitude), 1.0);
    ShadeScales scales;
    // a rise to the east (north) tilts the surface to face west (south)
    scales.x = static_cast<float>(-EXAGGERATION / (2 * dx));
    scales.y = static_cast<float>(-EXAGGERATION / (2 * dy));
    scales.light_x = static_cast<float>(-std::cos(LIGHT_ALTITUDE) * std::sqrt(0.5));  // toward the west
    scales.light_y = static_cast<float>(std::cos(LIGHT_ALTITUDE) * std::sqrt(0.5));   // toward the north
    scales.light_z = static_cast<float>(std::sin(LIGHT_ALTITUDE));
    return scales;
}

void preview_indices_plain(const CellLine& line, int count, const ShadeScales& scales, std::uint8_t* indices) {
    for (int i = 0; i < count; ++i) {
        const std::int32_t own = line.here[i];
        if (own == TILE_VOID) {
            indices[i] = VOID_INDEX;
            continue;
        }
        auto near = [&](std::int32_t neighbour) { return neighbour == TILE_VOID ? own : neighbour; };
        const int level =
            shade_level(rise(near(line.east[i]), near(line.west[i])), rise(near(line.north[i]), near(line.south[i])), scales);
        indices[i] = static_cast<std::uint8_t>(band_of(own) * SHADE_LEVELS + level);
    }
}

namespace {

// The fast paths below take the steps of shade_level in the same order,
// on four, eight or sixteen cells at once; the bands, and the palette
// index, on eight, sixteen or thirty-two at once in 16 bits. A line that is
// not a whole number of steps long ends in a step that overlaps the one
// before it: the cells it does again come out the same. An elevation
// that does not fit in 16 bits saturates on the way, which keeps its band,
// and the void -32767 is its own value there too.
static_assert(SHADE_LEVELS == 15, "the fast paths make a band's first index as 16 x band - band");
static_assert(TILE_VOID > INT16_MIN && VOID_INDEX < 256);

#if DEMTILE_X86_BUILD
// The shading's constants, eight lanes wide.
struct ShadeLanes8 {
    __m256 x, y, light_x, light_y, light_z, one, zero, top, half;
};

[[gnu::target(DEMTILE_AVX2)]] inline __m256i load8(const std::int32_t* cells) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
}

// A neighbour's elevation, or the cell's own where the neighbour is void.
[[gnu::target(DEMTILE_AVX2)]] inline __m256i near8(const std::int32_t* neighbours, __m256i own) {
    const __m256i neighbour = load8(neighbours);
    return _mm256_blendv_epi8(neighbour, own, _mm256_cmpeq_epi32(neighbour, _mm256_set1_epi32(TILE_VOID)));
}

// The shade levels of the eight cells from `i` on.
[[gnu::target(DEMTILE_AVX2)]] inline __m256i shade8(const CellLine& line, int i, __m256i own, const ShadeLanes8& k) {
    const __m256 east_rise = _mm256_cvtepi32_ps(_mm256_sub_epi32(near8(line.east + i, own), near8(line.west + i, own)));
    const __m256 north_rise = _mm256_cvtepi32_ps(_mm256_sub_epi32(near8(line.north + i, own), near8(line.south + i, own)));
    const __m256 normal_x = _mm256_mul_ps(east_rise, k.x), normal_y = _mm256_mul_ps(north_rise, k.y);
    const __m256 facing =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(normal_x, k.light_x), _mm256_mul_ps(normal_y, k.light_y)), k.light_z);
    const __m256 length = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(normal_x, normal_x), _mm256_mul_ps(normal_y, normal_y)), k.one));
    const __m256 shade = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(facing, length), k.zero), k.one);
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(shade, k.top), k.half));
}

// Sixteen cells at a time, from cell `i` on; returns the first cell left
// (`count` where the line has sixteen).
[[gnu::target(DEMTILE_AVX2)]] int preview_indices_avx2(const CellLine& line, int i, int count, const ShadeScales& scales,
                                                       std::uint8_t* indices) {
    const ShadeLanes8 k = {_mm256_set1_ps(scales.x),       _mm256_set1_ps(scales.y),       _mm256_set1_ps(scales.light_x),
                           _mm256_set1_ps(scales.light_y), _mm256_set1_ps(scales.light_z), _mm256_set1_ps(1.0f),
                           _mm256_setzero_ps(),            _mm256_set1_ps(SHADE_LEVELS - 1), _mm256_set1_ps(0.5f)};
    const __m256i void_value = _mm256_set1_epi16(TILE_VOID), void_index = _mm256_set1_epi16(VOID_INDEX);
    const CellLine at = line;  // not reloaded after each store of indices
    for (; i < count && count >= 16; i += 16) {
        if (i + 16 > count) i = count - 16;  // the last step overlaps the one before it
        const __m256i own_low = load8(at.here + i), own_high = load8(at.here + i + 8);
        // 16 bits a cell, the two halves' lanes interleaved by fours as the
        // packs leave them, until the permute puts them back in order
        const __m256i own = _mm256_packs_epi32(own_low, own_high);
        const __m256i level = _mm256_packs_epi32(shade8(at, i, own_low, k), shade8(at, i + 8, own_high, k));
        __m256i band = _mm256_setzero_si256();
        for (std::int32_t bound : BAND_TOPS)
            band = _mm256_sub_epi16(band, _mm256_cmpgt_epi16(own, _mm256_set1_epi16(static_cast<std::int16_t>(bound))));
        const __m256i index = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(band, 4), band), level);
        const __m256i chosen =
            _mm256_permute4x64_epi64(_mm256_blendv_epi8(index, void_index, _mm256_cmpeq_epi16(own, void_value)), 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(chosen), _mm256_extracti128_si256(chosen, 1)));
    }
    return i;
}

// With AVX-512 the band is looked up rather than counted: every bound is a
// multiple of 50 meters, so an elevation m (-499 to 4001) is in the band of
// its step (m + 499) / 50, 0 to 90, which two permutes of 16-bit lanes
// look up in a table of 96 first indices of bands.
constexpr int BAND_STEP = 50, STEP_BASE = 499, STEP_HIGH = 4001;
constexpr bool bounds_on_steps() {
    for (std::int32_t bound : BAND_TOPS)
        if (bound % BAND_STEP != 0 || bound <= -STEP_BASE || bound >= STEP_HIGH) return false;
    return true;
}
static_assert(bounds_on_steps() && (STEP_HIGH + STEP_BASE) / BAND_STEP < 96);
// (v * 1311) >> 16 is v / 50 for every v from 0 to 4500, as a multiply's
// high half.
constexpr std::uint16_t STEP_RECIPROCAL = 1311;
constexpr bool reciprocal_divides() {
    for (int v = 0; v <= STEP_HIGH + STEP_BASE; ++v)
        if ((v * STEP_RECIPROCAL) >> 16 != v / BAND_STEP) return false;
    return true;
}
static_assert(reciprocal_divides());
struct StepBands {
    alignas(64) std::int16_t first_index[96];
    constexpr StepBands() : first_index{} {
        for (int step = 0; step < 96; ++step)
            first_index[step] = static_cast<std::int16_t>(band_of(step * BAND_STEP - STEP_BASE + 1) * SHADE_LEVELS);
    }
};
constexpr StepBands STEP_BANDS;

// The shading's constants, sixteen lanes wide.
struct ShadeLanes16 {
    __m512 x, y, light_x, light_y, light_z, one, zero, top, half;
};

[[gnu::target(DEMTILE_AVX512)]] inline __m512i near16(const std::int32_t* neighbours, __m512i own) {
    const __m512i neighbour = _mm512_loadu_si512(neighbours);
    return _mm512_mask_mov_epi32(neighbour, _mm512_cmpeq_epi32_mask(neighbour, _mm512_set1_epi32(TILE_VOID)), own);
}

[[gnu::target(DEMTILE_AVX512)]] inline __m512i shade16(const CellLine& line, int i, __m512i own, const ShadeLanes16& k) {
    const __m512 east_rise = _mm512_cvtepi32_ps(_mm512_sub_epi32(near16(line.east + i, own), near16(line.west + i, own)));
    const __m512 north_rise =
        _mm512_cvtepi32_ps(_mm512_sub_epi32(near16(line.north + i, own), near16(line.south + i, own)));
    const __m512 normal_x = _mm512_mul_ps(east_rise, k.x), normal_y = _mm512_mul_ps(north_rise, k.y);
    const __m512 facing =
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(normal_x, k.light_x), _mm512_mul_ps(normal_y, k.light_y)), k.light_z);
    const __m512 length = _mm512_sqrt_ps(
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(normal_x, normal_x), _mm512_mul_ps(normal_y, normal_y)), k.one));
    const __m512 shade = _mm512_min_ps(_mm512_max_ps(_mm512_div_ps(facing, length), k.zero), k.one);
    return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(shade, k.top), k.half));
}

// Thirty-two cells at a time, from cell `i` on; returns the first cell
// left (`count` where the line has thirty-two).
[[gnu::target(DEMTILE_AVX512)]] int preview_indices_avx512(const CellLine& line, int i, int count,
                                                           const ShadeScales& scales, std::uint8_t* indices) {
    const ShadeLanes16 k = {_mm512_set1_ps(scales.x),       _mm512_set1_ps(scales.y),       _mm512_set1_ps(scales.light_x),
                            _mm512_set1_ps(scales.light_y), _mm512_set1_ps(scales.light_z), _mm512_set1_ps(1.0f),
                            _mm512_setzero_ps(),            _mm512_set1_ps(SHADE_LEVELS - 1), _mm512_set1_ps(0.5f)};
    const __m512i void_value = _mm512_set1_epi16(TILE_VOID), void_index = _mm512_set1_epi16(VOID_INDEX);
    const __m512i lowest = _mm512_set1_epi16(-STEP_BASE), highest = _mm512_set1_epi16(STEP_HIGH);
    const __m512i base = _mm512_set1_epi16(STEP_BASE), reciprocal = _mm512_set1_epi16(STEP_RECIPROCAL);
    const __m512i steps_low = _mm512_load_si512(STEP_BANDS.first_index), steps_middle = _mm512_load_si512(STEP_BANDS.first_index + 32);
    const __m512i steps_high = _mm512_load_si512(STEP_BANDS.first_index + 64), last_table = _mm512_set1_epi16(63);
    // the packs interleave the halves by fours; this puts them back
    const __m512i in_order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    const CellLine at = line;
    for (; i < count && count >= 32; i += 32) {
        if (i + 32 > count) i = count - 32;  // the last step overlaps the one before it
        const __m512i own_low = _mm512_loadu_si512(at.here + i), own_high = _mm512_loadu_si512(at.here + i + 16);
        const __m512i own = _mm512_packs_epi32(own_low, own_high);
        const __m512i level = _mm512_packs_epi32(shade16(at, i, own_low, k), shade16(at, i + 16, own_high, k));
        const __m512i step = _mm512_mulhi_epu16(
            _mm512_add_epi16(_mm512_min_epi16(_mm512_max_epi16(own, lowest), highest), base), reciprocal);
        const __m512i first = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(steps_low, step, steps_middle),
                                                    _mm512_cmpgt_epi16_mask(step, last_table),
                                                    _mm512_permutexvar_epi16(step, steps_high));
        const __m512i index = _mm512_mask_mov_epi16(_mm512_add_epi16(first, level),
                                                    _mm512_cmpeq_epi16_mask(own, void_value), void_index);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + i),
                            _mm512_cvtepi16_epi8(_mm512_permutexvar_epi64(in_order, index)));
    }
    return i;
}
#endif

}  // namespace

void preview_indices(const CellLine& line, int count, const ShadeScales& scales, std::uint8_t* indices,
                     Instructions instructions) {
    int i = 0;
#if DEMTILE_X86_BUILD
    if (instructions == Instructions::avx512) i = preview_indices_avx512(line, i, count, scales, indices);
    if (instructions != Instructions::baseline && i < count) i = preview_indices_avx2(line, i, count, scales, indices);
    if (i == count) return;
#else
    (void)instructions;
#endif
#if defined(__SSE2__)
    // Eight cells at a time, shaded four at a time.
    const __m128 x = _mm_set1_ps(scales.x), y = _mm_set1_ps(scales.y);
    const __m128 light_x = _mm_set1_ps(scales.light_x), light_y = _mm_set1_ps(scales.light_y);
    const __m128 light_z = _mm_set1_ps(scales.light_z), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(SHADE_LEVELS - 1), half = _mm_set1_ps(0.5f);
    const __m128i void_value = _mm_set1_epi16(TILE_VOID), void_index = _mm_set1_epi16(VOID_INDEX);
    const __m128i void_cell = _mm_set1_epi32(TILE_VOID);
    const CellLine at = line;
    auto load = [](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    auto shade4 = [&](int from, __m128i own) {
        auto near = [&](const std::int32_t* neighbours) {
            const __m128i neighbour = load(neighbours + from);
            return select(_mm_cmpeq_epi32(neighbour, void_cell), own, neighbour);
        };
        const __m128 east_rise = _mm_cvtepi32_ps(_mm_sub_epi32(near(at.east), near(at.west)));
        const __m128 north_rise = _mm_cvtepi32_ps(_mm_sub_epi32(near(at.north), near(at.south)));
        const __m128 normal_x = _mm_mul_ps(east_rise, x), normal_y = _mm_mul_ps(north_rise, y);
        const __m128 facing = _mm_add_ps(_mm_add_ps(_mm_mul_ps(normal_x, light_x), _mm_mul_ps(normal_y, light_y)), light_z);
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(normal_x, normal_x), _mm_mul_ps(normal_y, normal_y)), one));
        const __m128 shade = _mm_min_ps(_mm_max_ps(_mm_div_ps(facing, length), zero), one);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(shade, top), half));
    };
    for (; i < count && count >= 8; i += 8) {
        if (i + 8 > count) i = count - 8;  // the last step overlaps the one before it
        const __m128i own_low = load(at.here + i), own_high = load(at.here + i + 4);
        const __m128i own = _mm_packs_epi32(own_low, own_high);
        const __m128i level = _mm_packs_epi32(shade4(i, own_low), shade4(i + 4, own_high));
        __m128i band = _mm_setzero_si128();
        for (std::int32_t bound : BAND_TOPS)
            band = _mm_sub_epi16(band, _mm_cmpgt_epi16(own, _mm_set1_epi16(static_cast<std::int16_t>(bound))));
        const __m128i index = _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(band, 4), band), level);
        const __m128i chosen = select(_mm_cmpeq_epi16(own, void_value), void_index, index);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(indices + i), _mm_packus_epi16(chosen, chosen));
    }
#endif
    preview_indices_plain({line.here + i, line.north + i, line.south + i, line.east + i, line.west + i}, count - i,
                          scales, indices + i);
}

void preview_band(const ElevationGrid& grid, const ShadeScales& scales, int first_row, std::uint8_t* pixels) {
    // Picture row first_row + t shows tile row top - t, and picture column j
    // tile column 1199 - j. The band is drawn PREVIEW_COLUMNS columns at a
    // time, each along its profile in the grid, and then set into the
    // band's rows. The grid holds the DEM's 1201st row and column too, so
    // every cell of the tile has a neighbour to the north and to the west;
    // at the south and east edges a cell stands in for its missing
    // neighbour.
    const int base = TILE_CELLS - first_row - PREVIEW_BAND;  // the band's southmost tile row
    constexpr int PREVIEW_COLUMNS = 48;  // three blocks of 16 across: a row's 48 bytes written at once
    static_assert(PREVIEW_SIDE % PREVIEW_COLUMNS == 0);
    // A column's line from the south; in the southmost band it starts a row
    // up, after the edge's cell, and so runs a cell past the band, to keep
    // a whole number of the fast paths' steps (that index is never used).
    std::uint8_t columns[PREVIEW_COLUMNS][PREVIEW_BAND + 1];
    auto profile_of = [&](int column) { return grid.profiles[column_profile(column)] + base; };
    for (int first = 0; first < PREVIEW_SIDE; first += PREVIEW_COLUMNS) {
        for (int k = 0; k < PREVIEW_COLUMNS; ++k) {
            const int column = TILE_CELLS - 1 - (first + k);
            // The band crosses every profile: the one that comes in two
            // columns on is fetched ahead, while this one is worked.
            if (column >= 3)
                for (int cell = -1; cell <= PREVIEW_BAND + 16; cell += 16)
                    __builtin_prefetch(profile_of(column - 3) + std::max(cell, -base));
            const std::int32_t* here = profile_of(column);
            const std::int32_t* east = column == 0 ? here : profile_of(column - 1);
            const std::int32_t* west = profile_of(column + 1);
            if (base == 0) {
                preview_indices_plain({here, here + 1, here, east, west}, 1, scales, columns[k]);
                preview_indices({here + 1, here + 2, here, east + 1, west + 1}, PREVIEW_BAND, scales, columns[k] + 1);
            } else {
                preview_indices({here, here + 1, here - 1, east, west}, PREVIEW_BAND, scales, columns[k]);
            }
        }
        auto picture_row = [&](int cell) {  // of the cell `cell` rows up from the band's south
            return pixels + static_cast<std::size_t>(PREVIEW_BAND - 1 - cell) * PREVIEW_SIDE + first;
        };
#if defined(__SSE2__)
        // Sixteen rows at a time, in blocks of 16 x 16 pixels transposed in
        // registers. Each round interleaves the bytes of vectors i and
        // i + 8, which rotates the bits of (vector, byte) one to the left;
        // four rounds swap them.
        static_assert(PREVIEW_COLUMNS % 16 == 0);
        for (int cell = 0; cell < PREVIEW_BAND; cell += 16)
            for (int part = 0; part < PREVIEW_COLUMNS; part += 16) {
                __m128i block[16];
                for (int k = 0; k < 16; ++k)
                    block[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[part + k] + cell));
                for (int round = 0; round < 4; ++round) {
                    __m128i next[16];
                    for (int i = 0; i < 8; ++i) {
                        next[2 * i] = _mm_unpacklo_epi8(block[i], block[i + 8]);
                        next[2 * i + 1] = _mm_unpackhi_epi8(block[i], block[i + 8]);
                    }
                    std::copy(std::begin(next), std::end(next), block);
                }
                for (int t = 0; t < 16; ++t)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(picture_row(cell + t) + part), block[t]);
            }
#else
        for (int cell = 0; cell < PREVIEW_BAND; ++cell)
            for (int k = 0; k < PREVIEW_COLUMNS; ++k) picture_row(cell)[k] = columns[k][cell];
#endif
    }
}

void preview_pixels(const ElevationGrid& grid, const TileBounds& bounds, std::uint8_t* pixels) {
    const ShadeScales scales = shade_scales(bounds);
    for (int first_row = 0; first_row < PREVIEW_SIDE; first_row += PREVIEW_BAND)
        preview_band(grid, scales, first_row, pixels + static_cast<std::size_t>(first_row) * PREVIEW_SIDE);
}

namespace {

// libpng's output: the bytes go to the descriptor through a buffer; a
// failed write ends the picture through libpng's error path.
struct PngOutput {
    int descriptor;
    int error = 0;
    std::vector<unsigned char> buffer;
};

void flush_output(png_structp png) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (output->error == 0 && !output->buffer.empty())
        output->error = write_all(output->descriptor, output->buffer.data(), output->buffer.size());
    output->buffer.clear();
    if (output->error != 0) png_error(png, "write failed");
}

void write_output(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    output->buffer.insert(output->buffer.end(), data, data + length);
    if (output->buffer.size() >= (1u << 16)) flush_output(png);
}

void no_warnings(png_structp, png_const_charp) {}

// The PNG's rows; libpng leaves by longjmp on an error, so this holds no
// object with a destructor of its own. Returns false where libpng failed.
bool encode(png_structp png, png_infop info, const ElevationGrid& grid, const TileBounds& bounds, std::uint8_t* band,
            png_color* colors) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, PREVIEW_SIDE, PREVIEW_SIDE, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colors, VOID_INDEX + 1);
    png_set_check_for_invalid_index(png, 0);  // every index is one of the palette's
    // Quick to write: a picture to look at, not to keep.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_mem_level(png, 5);  // a smaller hash to slide, and no worse for runs
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const ShadeScales scales = shade_scales(bounds);
    for (int first_row = 0; first_row < PREVIEW_SIDE; first_row += PREVIEW_BAND) {
        preview_band(grid, scales, first_row, band);
        for (int row = 0; row < PREVIEW_BAND; ++row) png_write_row(png, band + static_cast<std::size_t>(row) * PREVIEW_SIDE);
    }
    png_write_end(png, info);
    flush_output(png);
    return true;
}

}  // namespace

int write_preview(int descriptor, const ElevationGrid& grid, const TileBounds& bounds) {
    PngOutput output{descriptor, 0, {}};
    std::unique_ptr<std::uint8_t[]> band(new (std::nothrow) std::uint8_t[PREVIEW_BAND * PREVIEW_SIDE]);
    if (band == nullptr) return ENOMEM;
    png_color colors[VOID_INDEX + 1];
    const Palette& palette = preview_palette();
    for (int i = 0; i <= VOID_INDEX; ++i)
        colors[i] = png_color{palette.colors[i].red, palette.colors[i].green, palette.colors[i].blue};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, no_warnings);
    if (png == nullptr) return ENOMEM;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    png_set_write_fn(png, &output, write_output, flush_output);
    const bool written = encode(png, info, grid, bounds, band.get(), colors);
    png_destroy_write_struct(&png, &info);
    if (output.error != 0) return output.error;
    return written ? 0 : EIO;
}

int save_preview(const std::string& name, const ElevationGrid& grid, const TileBounds& bounds) {
    return save_file(name, [&](int descriptor) { return write_preview(descriptor, grid, bounds); });
}

}  // namespace demtile
