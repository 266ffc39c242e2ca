#include "picture/picture_rule.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace demtile {

// ---- The palette ---------------------------------------------------------------

namespace {

struct Tint {
    double red, green, blue;
};
// The water bands, from deep water up to sea level.
constexpr Tint WATER_TINTS[WATER_BANDS] = {{35, 75, 150}, {70, 120, 190}, {120, 170, 220}};
// The land's colors from its lowest band (0) to its highest (1): green,
// light green, sand, brown, grey rock, white. Bands between two stops
// blend their colors.
struct Stop {
    double at;
    Tint tint;
};
constexpr Stop LAND_STOPS[] = {{0.0, {60, 135, 75}},    {0.25, {145, 185, 100}}, {0.45, {215, 205, 135}},
                               {0.65, {185, 140, 95}},  {0.85, {150, 130, 120}}, {1.0, {240, 240, 240}}};

Tint land_tint(double at) {
    const Stop* upper = std::find_if(std::begin(LAND_STOPS), std::end(LAND_STOPS), [&](const Stop& s) { return s.at >= at; });
    if (upper == std::begin(LAND_STOPS)) return upper->tint;
    if (upper == std::end(LAND_STOPS)) return LAND_STOPS[std::size(LAND_STOPS) - 1].tint;
    const Stop& lower = upper[-1];
    const double t = (at - lower.at) / (upper->at - lower.at);
    return {lower.tint.red + t * (upper->tint.red - lower.tint.red),
            lower.tint.green + t * (upper->tint.green - lower.tint.green),
            lower.tint.blue + t * (upper->tint.blue - lower.tint.blue)};
}

// How bright a tint is drawn at a level of light: half as bright in full
// shadow, the tint itself at the middle level, one and a half times as
// bright in full light.
constexpr double brightness(int level) { return 0.5 + static_cast<double>(level) / (LIGHT_LEVELS - 1); }

}  // namespace

const Palette& picture_palette() {
    static const Palette palette = [] {
        Palette p{};
        for (int band = 0; band < BANDS; ++band) {
            const Tint tint = band < WATER_BANDS ? WATER_TINTS[band]
                                                 : land_tint(static_cast<double>(band - WATER_BANDS) / (LAND_BANDS - 1));
            for (int level = 0; level < LIGHT_LEVELS; ++level) {
                // No channel is 0, so no color can be the void color.
                auto channel = [&](double value) {
                    return static_cast<std::uint8_t>(std::clamp(value * brightness(level) + 0.5, 1.0, 255.0));
                };
                p.colors[band * LIGHT_LEVELS + level] = Rgb{channel(tint.red), channel(tint.green), channel(tint.blue)};
            }
        }
        p.colors[VOID_INDEX] = VOID_COLOR;
        return p;
    }();
    return palette;
}

// ---- The bands -----------------------------------------------------------------

PictureLegend land_legend(std::int32_t lowest, std::int32_t highest) {
    lowest = std::clamp(lowest, 1, LAND_TOP);
    highest = std::clamp(highest, lowest, LAND_TOP);
    // With a given step, the bands start at the multiple of the step at or
    // below `lowest`.
    auto base_of = [&](std::int32_t step) { return lowest / step * step; };
    std::int32_t step = 0;
    for (std::int32_t power = 1; step == 0; power *= 10)
        for (std::int32_t tenths : {10, 20, 25, 30, 40, 50, 60, 80})  // of a power of ten
            if (tenths * power % 10 == 0 && base_of(tenths * power / 10) + LAND_BANDS * (tenths * power / 10) > highest) {
                step = tenths * power / 10;
                break;
            }
    PictureLegend legend;
    legend.lowest = lowest;
    legend.highest = highest;
    std::copy(std::begin(WATER_FLOORS), std::end(WATER_FLOORS), legend.floors);
    legend.floors[WATER_BANDS] = 1;
    for (int k = 1; k < LAND_BANDS; ++k) legend.floors[WATER_BANDS + k] = base_of(step) + k * step;
    const std::int32_t relief = highest - lowest;
    legend.exaggeration =
        relief == 0 ? MAX_EXAGGERATION : std::clamp((PLAIN_RELIEF + relief / 2) / relief, 1, MAX_EXAGGERATION);
    return legend;
}

PictureLegend picture_legend(const ElevationGrid& grid) {
    // The counts of the land's elevations, 1 to LAND_TOP (bin 0 counts all
    // other cells). There are four sets of counts, and the cells take
    // turns among them. So a run of cells of one elevation adds to four
    // counts, not four times to one count, which would make each addition
    // wait for the one before. Each count holds at most a quarter of the
    // cells counted, which fits in 16 bits.
    constexpr std::size_t BINS = LAND_TOP + 1;
    constexpr int WAYS = 4;
    static_assert(TILE_CELLS % WAYS == 0 && TILE_CELLS / LEGEND_COLUMN_STEP * TILE_CELLS / WAYS <= UINT16_MAX);
    std::vector<std::uint16_t> ways(WAYS * BINS);
    for (int column = 0; column < TILE_CELLS; column += LEGEND_COLUMN_STEP) {
        const std::int32_t* cells = grid.profiles[column_profile(column)];
        // Prefetch the next counted column's profile, one cache line for
        // every 16 cells counted here, since the profiles lie far apart.
        const std::int32_t* next = grid.profiles[column_profile(std::min(column + LEGEND_COLUMN_STEP, TILE_CELLS - 1))];
        for (int row = 0; row < TILE_CELLS; row += WAYS) {
            if (row % 16 == 0) __builtin_prefetch(next + row);
            for (std::size_t k = 0; k < WAYS; ++k) {
                const std::int32_t meters = cells[row + static_cast<int>(k)];
                ++ways[k * BINS + static_cast<std::size_t>(meters < 1 ? 0 : std::min(meters, LAND_TOP))];
            }
        }
    }
    auto count = [&](std::size_t bin) {
        return std::uint64_t{ways[bin]} + ways[BINS + bin] + ways[2 * BINS + bin] + ways[3 * BINS + bin];
    };
    std::uint64_t land = 0;
    for (std::size_t bin = 1; bin < BINS; ++bin) land += count(bin);
    if (land == 0) return land_legend(1, 1);
    // The elevation of the land cell of rank `rank`, counting from the
    // lowest (0).
    auto at_rank = [&](std::uint64_t rank) {
        std::uint64_t below = 0;
        for (std::int32_t meters = 1; meters < LAND_TOP; ++meters) {
            below += count(static_cast<std::size_t>(meters));
            if (below > rank) return meters;
        }
        return LAND_TOP;
    };
    const std::uint64_t hundredth = land / 100;
    return land_legend(at_rank(hundredth), at_rank(land - 1 - hundredth));
}

int band_of(std::int32_t meters, const PictureLegend& legend) {
    return static_cast<int>(std::upper_bound(legend.floors + 1, legend.floors + BANDS, meters) - (legend.floors + 1));
}

std::string band_floors_text(const PictureLegend& legend) {
    std::string text;
    for (int band = 1; band < BANDS; ++band) {
        if (band > 1) text += ' ';
        text += std::to_string(legend.floors[band]);
    }
    return text;
}

std::string land_range_text(const PictureLegend& legend) {
    return std::to_string(legend.lowest) + " to " + std::to_string(legend.highest) + " m, " +
           (legend.given ? "as --preview-range gives it" : "the tile's 1st to 99th percentile");
}

std::string legend_line(const PictureLegend& legend) {
    return "Legend: bands from " + band_floors_text(legend) + " m, relief exaggerated " +
           std::to_string(legend.exaggeration) + " x; land of " + land_range_text(legend);
}

std::string read_land_range(const std::string& text, LandRange& range) {
    constexpr std::int32_t LIMIT = 32767;
    const char* const wanted = "LOW:HIGH is two whole numbers of meters, such as 0:4000";
    std::int32_t values[2] = {};
    std::size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            if (at >= text.size() || text[at] != ':') return wanted;
            ++at;
        }
        bool negative = false;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
        const std::size_t digits = at;
        std::int64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            if ((value = value * 10 + (text[at] - '0')) > LIMIT) return "an elevation beyond 32767 m, which no ground has";
        if (at == digits) return wanted;
        values[k] = static_cast<std::int32_t>(negative ? -value : value);
    }
    if (at != text.size()) return wanted;
    if (values[0] >= values[1]) return "LOW must be below HIGH";
    // Clamped to the land's elevations, such a range would be one
    // elevation, and every land cell would take one band.
    if (values[1] <= 1) return "no land in it: land begins at 1 m, so HIGH must be above 1";
    if (values[0] >= LAND_TOP)
        return "no land in it: land is drawn up to " + std::to_string(LAND_TOP) + " m, so LOW must be below " +
               std::to_string(LAND_TOP);
    range = {values[0], values[1]};
    return "";
}

// ---- The light -----------------------------------------------------------------

namespace {

constexpr double METERS_PER_ARC_SECOND = 30.87;  // of latitude
constexpr double PI = 3.141592653589793;

// The difference a - b as the vector units compute it: wrapping around
// rather than overflowing. (Real elevations are far from overflowing.)
inline std::int32_t rise(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The cosine of a latitude in degrees, from its series up to the 22nd
// power of the angle (within 1e-15 up to the poles). It is summed here
// rather than taken from libm, because libm's code and tables would add a
// third of a megabyte to the run's memory for this one number.
double latitude_cosine(double degrees) {
    const double angle = std::clamp(degrees, -90.0, 90.0) * PI / 180;
    double term = 1, sum = 1;
    for (int n = 1; n <= 11; ++n) {
        term *= -angle * angle / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// The direction toward the light: from the north-west, 30 degrees up.
// That is cos 30 x cos 45 = sqrt(6) / 4 toward the west and again toward
// the north, and sin 30 up.
constexpr double LIGHT_ACROSS = 0.6123724356957945;
constexpr double LIGHT_UP = 0.5;

}  // namespace

Light picture_light(const TileBounds& bounds, int exaggeration, int profile_step) {
    const double dy = 3 * METERS_PER_ARC_SECOND;  // between rows
    const double dx = std::max(dy * latitude_cosine((bounds.min_north + bounds.max_north) / 2), 1.0);  // between columns
    Light light;
    // A rise to the east tilts the surface to face west; a rise to the
    // north tilts it to face south.
    light.x = static_cast<float>(-exaggeration / (2 * profile_step * dx));
    light.y = static_cast<float>(-exaggeration / (2 * dy));
    light.light_x = static_cast<float>(-LIGHT_ACROSS);  // toward the west
    light.light_y = static_cast<float>(LIGHT_ACROSS);   // toward the north
    light.light_z = static_cast<float>(LIGHT_UP);
    return light;
}

int light_level(std::int32_t east_rise, std::int32_t north_rise, const Light& light) {
    // Each step is done in single precision, in the order the fast paths
    // take it, so that they give the same result.
    const float normal_x = static_cast<float>(east_rise) * light.x;
    const float normal_y = static_cast<float>(north_rise) * light.y;
    const float facing = normal_x * light.light_x + normal_y * light.light_y + light.light_z;
    const float length = std::sqrt(normal_x * normal_x + normal_y * normal_y + 1.0f);
    const float cosine = facing / length;
    const float lit = cosine > 0.0f ? cosine : 0.0f;
    const float full = lit < 1.0f ? lit : 1.0f;
    return static_cast<int>(full * (LIGHT_LEVELS - 1) + 0.5f);
}

// ---- The pixel -----------------------------------------------------------------

PictureRule picture_rule(const ElevationGrid& grid, const TileBounds& bounds, const LandRange* range) {
    PictureRule rule;
    if (range != nullptr) {
        rule.legend = land_legend(range->lowest, range->highest);
        rule.legend.given = true;
    } else {
        rule.legend = picture_legend(grid);
    }
    rule.light = picture_light(bounds, rule.legend.exaggeration, grid.profile_step);
    return rule;
}

SideColumns side_columns(int column, int step) {
    const int own = profile_column(profile_position(column_profile(column), step));
    return {own - step >= 0 ? own - step : -1, own + step <= PROFILE_POINTS - 1 ? own + step : -1};
}

std::uint8_t picture_pixel(const ElevationGrid& grid, int row, int column, const PictureRule& rule) {
    const std::int32_t own = cell(grid, row, column);
    if (own == TILE_VOID) return VOID_INDEX;
    auto near = [&](int r, int c) {
        if (r < 0 || c < 0) return own;
        const std::int32_t neighbour = cell(grid, r, c);
        return neighbour == TILE_VOID ? own : neighbour;
    };
    const SideColumns sides = side_columns(column, grid.profile_step);
    const int level = light_level(rise(near(row, sides.east), near(row, sides.west)),
                                  rise(near(row + 1, column), near(row - 1, column)), rule.light);
    return static_cast<std::uint8_t>(band_of(own, rule.legend) * LIGHT_LEVELS + level);
}

}  // namespace demtile
