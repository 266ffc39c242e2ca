// The tile's picture drawn fast: the rule of picture_rule.h for many cells
// at once. Its one contract:
//
//   draw_picture_band(grid, rule, first_row, pixels) stores the pixels of
//   picture rows `first_row` to `first_row` + PICTURE_BAND - 1, TILE_CELLS a
//   row, one row after another: each the picture_pixel of its cell.
//
// The band is drawn along the grid's profiles, as the grid keeps them: the
// cells of a column's stretch of profile, with their neighbours' stretches
// beside them (the edges and the profile step as the rule takes them), a
// lane of a vector each. Each instruction set has a small kernel of lane
// operations (load, blend a void away, float arithmetic, the 16-bit packs
// and the store); the algorithm is written once over them, for any lane
// width. Forty-eight columns at a time are then set into the band's rows.
// The tests hold every kernel to picture_pixel over whole tiles.
#pragma once

#include <cstdint>

#include "tile/grid.h"
#include "simd/instructions.h"
#include "picture/picture_rule.h"

namespace demtile {

// The picture is drawn, and compressed, this many rows at a time.
constexpr int PICTURE_BAND = 80;
static_assert(TILE_CELLS % PICTURE_BAND == 0 && PICTURE_BAND % 16 == 0);

// `first_row` is a multiple of PICTURE_BAND (0 = north). With the chosen
// instructions, or with the given ones, which must be available.
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels);
void draw_picture_band(const ElevationGrid& grid, const PictureRule& rule, int first_row, std::uint8_t* pixels,
                       Instructions instructions);

}  // namespace demtile
