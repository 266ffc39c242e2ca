// The tile's picture, drawn fast: the rule of picture_rule.h applied to
// many cells at once. Its one contract:
//
//   draw_picture_band(grid, rule, table, first_row, pixels) stores the
//   pixels of picture rows `first_row` to `first_row` + PICTURE_BAND - 1,
//   one row after another, TILE_CELLS pixels a row. Each pixel is the
//   picture_pixel of its cell.
//
// The band is drawn along the grid's profiles, in the order the grid
// keeps them. Each vector lane takes one cell of a column's stretch of
// profile, with the neighbouring stretches beside it (edges and profile
// step handled as the rule handles them). Each instruction set has a small
// kernel of lane operations: load, blend a void away, float arithmetic,
// the 16-bit packs, and the store; the baseline's kernel also looks the
// light up in a table (LightTable). The algorithm is written once on top
// of them, for any lane width. The results are then set into the band's rows
// forty-eight columns at a time. The tests check every kernel against
// picture_pixel over whole tiles.
#pragma once

#include <cstdint>

#include "tile/grid.h"
#include "simd/instructions.h"
#include "picture/picture_rule.h"

namespace demtile {

// The picture is drawn, and compressed, this many rows at a time.
constexpr int PICTURE_BAND = 80;
static_assert(TILE_CELLS % PICTURE_BAND == 0 && PICTURE_BAND % 16 == 0);

// The light level of each pair of rises (east, north) from -LIGHT_REACH
// to LIGHT_SIDE - 1 - LIGHT_REACH meters, as light_level gives it for
// the rule's light: the level of (east, north) is at
// (east + LIGHT_REACH) * LIGHT_SIDE + north + LIGHT_REACH. Most cells of
// most ground have their rises in it. The baseline's fast path looks up
// each vector of cells whose rises all lie in it, a fifth faster than
// the float steps of its level, and works out any other; the wider sets
// work out every level, since their look-ups (a gather, or the lanes one
// by one) cost more than their float steps. The bytes after the last
// level let a 4-byte load read any level.
constexpr int LIGHT_SIDE = 128;
constexpr int LIGHT_REACH = 63;
struct LightTable {
    std::uint8_t levels[LIGHT_SIDE * LIGHT_SIDE + 3];
};
void fill_light_table(const Light& light, LightTable& table);

// `first_row` must be a multiple of PICTURE_BAND (0 is the north row), and
// `table` filled for the rule's light. The first form uses the chosen
// instructions. The others use the given ones, which must be available;
// the last works out every level, with no table.
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, const LightTable& table, int first_row,
                       std::uint8_t* pixels);
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, const LightTable& table, int first_row,
                       std::uint8_t* pixels, Instructions instructions);
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels,
                       Instructions instructions);

}  // namespace demtile
