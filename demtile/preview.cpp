#include "preview.h"

#include <png.h>
#include "instructions.h"
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <new>
#include <vector>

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
// band has none): three of water, thirteen of land.
constexpr double BAND_TOPS[TINT_CLASSES - 1] = {-200, -50, 0,    50,   100,  200,  300, 500,
                                                800,  1200, 1600, 2000, 2500, 3000, 4000};
constexpr int TINT_LOW = -500, TINT_HIGH = 4000;
// The light of each shade level: 0.35 in full shadow to 1.15 facing the light.
constexpr double light_of(int level) { return 0.35 + 0.8 * level / (SHADE_LEVELS - 1); }

// The band of each whole meter from TINT_LOW to TINT_HIGH, looked up rather
// than searched for each cell.
struct BandTable {
    std::uint8_t band[TINT_HIGH - TINT_LOW + 1];
    BandTable() {
        for (int meters = TINT_LOW; meters <= TINT_HIGH; ++meters)
            band[meters - TINT_LOW] = static_cast<std::uint8_t>(
                std::upper_bound(std::begin(BAND_TOPS), std::end(BAND_TOPS), meters - 0.5) - std::begin(BAND_TOPS));
    }
    // The palette index of the band's darkest color, for an elevation.
    int base_of(std::int32_t meters) const {
        const auto offset = static_cast<std::uint32_t>(meters) - static_cast<std::uint32_t>(TINT_LOW);
        const int index = offset <= TINT_HIGH - TINT_LOW ? band[offset] : meters < TINT_LOW ? 0 : TINT_CLASSES - 1;
        return index * SHADE_LEVELS;
    }
};
const BandTable& band_table() {
    static const BandTable table;
    return table;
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



// The light of a cell from the slopes around it, as a shade level (0 to
// SHADE_LEVELS - 1): the plain statement of the rule, a cell at a time.
inline int shade_level(float north, float south, float west, float east, const ShadeScales& scales) {
    const float dz_dx = (east - west) * scales.x;  // rising eastward
    const float dz_dy = (north - south) * scales.y;
    const float shade =
        (-dz_dx * scales.light_x - dz_dy * scales.light_y + scales.light_z) / std::sqrt(dz_dx * dz_dx + dz_dy * dz_dy + 1);
    const float clamped = shade < 0.0f ? 0.0f : shade > 1.0f ? 1.0f : shade;
    return static_cast<int>(clamped * (SHADE_LEVELS - 1) + 0.5f);
}

}  // namespace

ShadeScales shade_scales(const TileBounds& bounds) {
    const double latitude = (bounds.min_north + bounds.max_north) / 2 * 3.141592653589793 / 180;
    const double dy = 3 * METERS_PER_ARC_SECOND;
    const double dx = std::max(dy * std::cos(latitude), 1.0);
    ShadeScales scales;
    scales.x = static_cast<float>(EXAGGERATION / (2 * dx));
    scales.y = static_cast<float>(EXAGGERATION / (2 * dy));
    scales.light_x = static_cast<float>(-std::cos(LIGHT_ALTITUDE) * std::sqrt(0.5));  // toward the west
    scales.light_y = static_cast<float>(std::cos(LIGHT_ALTITUDE) * std::sqrt(0.5));   // toward the north
    scales.light_z = static_cast<float>(std::sin(LIGHT_ALTITUDE));
    return scales;
}

void shade_levels_plain(const std::int32_t* north, const std::int32_t* here, const std::int32_t* south, int count,
                        const ShadeScales& scales, int* levels) {
    for (int i = 0; i < count; ++i) {
        const std::int32_t own = here[i];
        auto near = [&](std::int32_t neighbour) { return static_cast<float>(neighbour == TILE_VOID ? own : neighbour); };
        levels[i] = shade_level(near(north[i]), near(south[i]), near(here[i + 1]), near(here[i - 1]), scales);
    }
}

#if DEMTILE_X86_BUILD
// Eight cells at a time, by the same operations in the same order.
[[gnu::target("avx2")]] int shade_levels_avx2(const std::int32_t* north, const std::int32_t* here,
                                              const std::int32_t* south, int count, const ShadeScales& scales,
                                              int* levels) {
    const __m256 x = _mm256_set1_ps(scales.x), y = _mm256_set1_ps(scales.y);
    const __m256 light_x = _mm256_set1_ps(scales.light_x), light_y = _mm256_set1_ps(scales.light_y);
    const __m256 light_z = _mm256_set1_ps(scales.light_z), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(SHADE_LEVELS - 1), half = _mm256_set1_ps(0.5f);
    const __m256i void_value = _mm256_set1_epi32(TILE_VOID);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + i));
        __m256 sides[4];  // north, south, west, east
        const std::int32_t* const from[4] = {north + i, south + i, here + i + 1, here + i - 1};
        for (int k = 0; k < 4; ++k) {
            const __m256i neighbour = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[k]));
            sides[k] = _mm256_cvtepi32_ps(_mm256_blendv_epi8(neighbour, own, _mm256_cmpeq_epi32(neighbour, void_value)));
        }
        const __m256 north_side = sides[0], south_side = sides[1], west_side = sides[2], east_side = sides[3];
        const __m256 dz_dx = _mm256_mul_ps(_mm256_sub_ps(east_side, west_side), x);
        const __m256 dz_dy = _mm256_mul_ps(_mm256_sub_ps(north_side, south_side), y);
        const __m256 facing = _mm256_add_ps(
            _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(zero, dz_dx), light_x), _mm256_mul_ps(dz_dy, light_y)), light_z);
        const __m256 length =
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dz_dx, dz_dx), _mm256_mul_ps(dz_dy, dz_dy)), one));
        const __m256 shade = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(facing, length), zero), one);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i),
                            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(shade, top), half)));
    }
    return i;
}
#endif

void shade_levels(const std::int32_t* north, const std::int32_t* here, const std::int32_t* south, int count,
                  const ShadeScales& scales, int* levels, Instructions instructions) {
    int i = 0;
#if DEMTILE_X86_BUILD
    if (instructions != Instructions::baseline) i = shade_levels_avx2(north, here, south, count, scales, levels);
#else
    (void)instructions;
#endif
#if defined(__SSE2__)
    // Four cells at a time, by the same operations in the same order.
    const __m128 x = _mm_set1_ps(scales.x), y = _mm_set1_ps(scales.y);
    const __m128 light_x = _mm_set1_ps(scales.light_x), light_y = _mm_set1_ps(scales.light_y);
    const __m128 light_z = _mm_set1_ps(scales.light_z), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(SHADE_LEVELS - 1), half = _mm_set1_ps(0.5f);
    const __m128i void_value = _mm_set1_epi32(TILE_VOID);
    auto load = [](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; i + 4 <= count; i += 4) {
        const __m128i own = load(here + i);
        auto near = [&](__m128i neighbour) {
            const __m128i is_void = _mm_cmpeq_epi32(neighbour, void_value);
            return _mm_cvtepi32_ps(_mm_or_si128(_mm_and_si128(is_void, own), _mm_andnot_si128(is_void, neighbour)));
        };
        const __m128 north_side = near(load(north + i)), south_side = near(load(south + i));
        const __m128 west_side = near(load(here + i + 1)), east_side = near(load(here + i - 1));
        const __m128 dz_dx = _mm_mul_ps(_mm_sub_ps(east_side, west_side), x);
        const __m128 dz_dy = _mm_mul_ps(_mm_sub_ps(north_side, south_side), y);
        const __m128 facing = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(zero, dz_dx), light_x), _mm_mul_ps(dz_dy, light_y)), light_z);
        const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dz_dx, dz_dx), _mm_mul_ps(dz_dy, dz_dy)), one));
        const __m128 shade = _mm_min_ps(_mm_max_ps(_mm_div_ps(facing, length), zero), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(shade, top), half)));
    }
#endif
    shade_levels_plain(north + i, here + i, south + i, count - i, scales, levels + i);
}

void preview_rows(const ElevationGrid& grid, const TileBounds& bounds, int first_row, int rows, std::uint8_t* pixels) {
    const BandTable& bands = band_table();
    const ShadeScales scales = shade_scales(bounds);
    // Picture row first_row + k is tile row top - k. The band's tile rows,
    // and the row on either side, are copied out of the grid into rows
    // first: the grid keeps columns, the picture is drawn a row at a time.
    // The grid holds the DEM's 1201st row and column too, so every cell of
    // the tile has a neighbour to the north and to the west; at the south
    // and east edges a cell stands in for its missing neighbour.
    const int top = TILE_CELLS - 1 - first_row;
    const int base = top - rows;  // the row south of the band; -1 below row 0
    constexpr int WIDTH = TILE_CELLS + 2;  // the cell east of column 0, columns 0 to 1200
    const int height = rows + 2;
    const auto band = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(height) * WIDTH);
    auto band_row = [&](int h) { return band.get() + static_cast<std::size_t>(h) * WIDTH + 1; };  // column 0
    const int first = std::max(base, 0);  // the first grid row copied; below row 0 it stands in for row -1
    const int skipped = first - base;     // 1 below row 0, else 0
    for (int column = 0; column <= TILE_CELLS; ++column) {
        const std::int32_t* cells = grid.profiles[column_profile(column)] + first;
        if (skipped != 0) band_row(0)[column] = cells[0];
        for (int h = skipped; h < height; ++h) band_row(h)[column] = cells[h - skipped];
    }
    for (int h = 0; h < height; ++h) band_row(h)[-1] = band_row(h)[0];

    int levels[TILE_CELLS];
    for (int k = 0; k < rows; ++k) {
        const int h = top - k - base;
        const std::int32_t* here = band_row(h);
        shade_levels(band_row(h + 1), here, band_row(h - 1), TILE_CELLS, scales, levels);
        // Column c is drawn at x = 1199 - c: east to the right.
        std::uint8_t* out = pixels + static_cast<std::size_t>(k) * PREVIEW_SIDE + (PREVIEW_SIDE - 1);
        for (int column = 0; column < TILE_CELLS; ++column) {
            const std::int32_t own = here[column];
            out[-column] = own == TILE_VOID ? VOID_INDEX
                                            : static_cast<std::uint8_t>(bands.base_of(own) + levels[column]);
        }
    }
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
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int first = 0; first < PREVIEW_SIDE; first += PREVIEW_BAND) {
        preview_rows(grid, bounds, first, PREVIEW_BAND, band);
        for (int k = 0; k < PREVIEW_BAND; ++k)
            png_write_row(png, reinterpret_cast<png_bytep>(band + static_cast<std::size_t>(k) * PREVIEW_SIDE));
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
