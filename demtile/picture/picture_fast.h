// The tile's picture, drawn fast: the rule of picture_rule.h applied to
// many cells at once. Its one contract:
//
//   draw_picture_band(grid, rule, first_row, pixels) stores the pixels of
//   picture rows `first_row` to `first_row` + PICTURE_BAND - 1, one row
//   after another, TILE_CELLS pixels a row. Each pixel is the
//   picture_pixel of its cell.
//
// The band is drawn along the grid's profiles, in the order the grid
// keeps them. Each vector lane takes one cell of a column's stretch of
// profile, with the neighbouring stretches beside it (edges and profile
// step handled as the rule handles them). Each instruction set has a small
// kernel of lane operations: load, blend a void away, float arithmetic,
// the 16-bit packs, and the store. The algorithm is written once on top of
// them, for any lane width. The results are then set into the band's rows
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

// `first_row` must be a multiple of PICTURE_BAND (0 is the north row).
// The first form uses the chosen instructions. The second uses the given
// ones, which must be available.
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels);
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels,
                       Instructions instructions);

}  // namespace demtile
