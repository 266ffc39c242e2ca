// The tile's picture (demtile --preview), defined one cell at a time.
//
// The picture is 1200 x 1200 pixels, one per cell, north up and east to
// the right: pixel row i, column j shows tile row 1199 - i, column
// 1199 - j. A pixel indexes a palette of BANDS elevation bands, each in
// LIGHT_LEVELS levels of light, plus the void color:
//
//   index = band * LIGHT_LEVELS + level, or VOID_INDEX for a void cell.
//
// Bands: 0 m and below in WATER_BANDS fixed blues; land (1 m and up) in
// LAND_BANDS colors, green to white, stretched over the tile's own land.
// Light: the cell's slope, with low relief exaggerated, lit from the
// north-west at 30 degrees above the horizon; a flat cell gets the middle
// level. The legend (band floors and the exaggeration) goes with it.
//
// picture_pixel is the rule; the fast paths (picture_fast.h) are held to it.
#pragma once

#include <cstdint>
#include <string>

#include "tile/grid.h"

namespace demtile {

struct Rgb {
    std::uint8_t red, green, blue;
};
// A color no elevation takes, so that holes in the data stand out.
constexpr Rgb VOID_COLOR = {255, 0, 255};

constexpr int WATER_BANDS = 3;
constexpr int LAND_BANDS = 13;
constexpr int BANDS = WATER_BANDS + LAND_BANDS;
constexpr int LIGHT_LEVELS = 15;
constexpr int MIDDLE_LEVEL = LIGHT_LEVELS / 2;  // a flat cell's light
constexpr std::uint8_t VOID_INDEX = BANDS * LIGHT_LEVELS;

struct Palette {
    Rgb colors[VOID_INDEX + 1];
};
const Palette& picture_palette();

// ---- The bands ---------------------------------------------------------------

// The water bands' floors: below -100 m, -100 to -1 m, and 0 m.
constexpr std::int32_t WATER_FLOORS[WATER_BANDS] = {INT32_MIN, -100, 0};
// Land elevations above this count as this, in the tile's histogram.
constexpr std::int32_t LAND_TOP = 16383;
// The relief a tile's shading shows as it is; lower relief is exaggerated
// by this over the relief, up to MAX_EXAGGERATION times.
constexpr int PLAIN_RELIEF = 2000;
constexpr int MAX_EXAGGERATION = 50;

struct PictureLegend {
    // Each band's lowest elevation in meters, rising: band 0 has none
    // (INT32_MIN); band WATER_BANDS, the lowest land, starts at 1 m.
    std::int32_t floors[BANDS];
    int exaggeration = 1;  // of the relief, in the shading
    // The land the bands are stretched over, clamped as land_legend takes
    // it, and whether the run gave it (--preview-range) or the tile's own
    // land did.
    std::int32_t lowest = 1, highest = 1;
    bool given = false;
};

// A range of land that every tile of a run is drawn with (--preview-range
// LOW:HIGH), so that neighbouring tiles' pictures match.
struct LandRange {
    std::int32_t lowest, highest;
};
// The range of the text "LOW:HIGH", whole meters from -32767 to 32767,
// LOW below HIGH, and holding land (HIGH above 1, LOW below LAND_TOP); ""
// where it is one, else what is wrong with it. Land below 1 m or above
// LAND_TOP counts as those, as land_legend takes it.
std::string read_land_range(const std::string& text, LandRange& range);

// The legend for land from `lowest` to `highest` (each clamped to 1 to
// LAND_TOP). After the first, land bands are a round step apart: 1, 2,
// 2.5, 3, 4, 5, 6 or 8 times a power of ten, the smallest that covers the
// range. The second starts at a multiple of the step; the last holds
// `highest`. The exaggeration is PLAIN_RELIEF / (highest - lowest),
// rounded, from 1 to MAX_EXAGGERATION. Every floor is below 32767.
PictureLegend land_legend(std::int32_t lowest, std::int32_t highest);

// The tile's legend: land_legend of its land's 1st and 99th percentiles,
// or of 1 and 1 with no land. It counts every LEGEND_COLUMN_STEP-th column
// from 0, rows 0 to 1199: 180,000 cells, enough for the percentiles at an
// eighth of the cost of the whole grid.
constexpr int LEGEND_COLUMN_STEP = 8;
PictureLegend picture_legend(const ElevationGrid& grid);

// The band of an elevation: the last whose floor it reaches.
int band_of(std::int32_t meters, const PictureLegend& legend);

// The legend as one line of text for the console, and as the PNG's text.
std::string legend_line(const PictureLegend& legend);
std::string band_floors_text(const PictureLegend& legend);  // "-100 0 1 5 10 ... 60"
// The land the bands stretch over: "12 to 287 m, the tile's 1st to 99th
// percentile", or "1 to 3000 m, as --preview-range gives it".
std::string land_range_text(const PictureLegend& legend);

// ---- The light ---------------------------------------------------------------

// The light of a slope, from the rises across a cell in whole meters (east
// neighbour minus west, north minus south). The surface faces
// (x * east_rise, y * north_rise, 1); the light is the cosine of its angle
// to (light_x, light_y, light_z), or 0 when it faces away.
struct Light {
    float x, y;                       // the tilt per meter of rise, eastward and northward
    float light_x, light_y, light_z;  // toward the light: west, north, up
};
// For a tile of `bounds`, its relief exaggerated `exaggeration` times, its
// profiles `profile_step` columns apart (the east-west rise is taken
// across two profiles).
Light picture_light(const TileBounds& bounds, int exaggeration, int profile_step);

// The light's level, 0 (none) to LIGHT_LEVELS - 1 (full), a flat cell
// MIDDLE_LEVEL.
int light_level(std::int32_t east_rise, std::int32_t north_rise, const Light& light);

// ---- The pixel ---------------------------------------------------------------

struct PictureRule {
    PictureLegend legend;
    Light light;
};
// The rule of the tile's picture: its legend and its light. The legend is
// land_legend of `range` where one is given, else the tile's own.
PictureRule picture_rule(const ElevationGrid& grid, const TileBounds& bounds, const LandRange* range = nullptr);

// The columns whose elevations give a cell's east-west rise: the profiles
// beside the one its column holds, east and west, `step` columns on (the
// next column where every column has its own profile); -1 past the grid's
// edge.
struct SideColumns {
    int east, west;
};
SideColumns side_columns(int column, int step);

// The palette index of tile cell `row`, `column` (0 to 1199 each): a void
// cell VOID_INDEX; any other the band of its elevation in the light of the
// rises across it, north over south (rows `row` + 1 and `row` - 1) and
// east over west (side_columns, with the grid's profile step). A
// neighbour that is void, or past the grid's edge, counts as the cell's
// own elevation.
std::uint8_t picture_pixel(const ElevationGrid& grid, int row, int column, const PictureRule& rule);

}  // namespace demtile
