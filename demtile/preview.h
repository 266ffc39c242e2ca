// The tile's picture (demtile --preview): 1200 x 1200 pixels, one a cell,
// north up and east to the right as a map is read: pixel row i, column j
// shows tile row 1199 - i and tile column 1199 - j. Shaded relief, lit from
// the north-west, tinted by elevation; void cells (-32767) in magenta, a
// color no elevation takes. Written as a PNG of 241 colors with libpng.
#pragma once

#include <cstdint>
#include <string>

#include "grid.h"
#include "instructions.h"

namespace demtile {

constexpr int PREVIEW_SIDE = 1200;
struct Rgb {
    std::uint8_t red, green, blue;
};
constexpr Rgb VOID_COLOR = {255, 0, 255};

// "34:35:77:78.png" for the tile "34:35:77:78.elv".
std::string preview_file_name(const TileBounds& bounds);

// The picture's colors: TINT_CLASSES bands of elevation, each in
// SHADE_LEVELS of light, and the void color last. A pixel is the index of
// its color.
constexpr int TINT_CLASSES = 16;
constexpr int SHADE_LEVELS = 15;
constexpr std::uint8_t VOID_INDEX = TINT_CLASSES * SHADE_LEVELS;
struct Palette {
    Rgb colors[VOID_INDEX + 1];
};
const Palette& preview_palette();

// The light of a cell from its neighbours' elevations: the slopes scaled
// to the cell's spacing, and the light from the north-west.
struct ShadeScales {
    float x, y;                        // the surface's tilt per meter of rise, eastward and northward
    float light_x, light_y, light_z;  // toward the light
};
ShadeScales shade_scales(const TileBounds& bounds);

// A line of cells of the tile, and beside each its four neighbours, each
// at the cell's own index.
struct CellLine {
    const std::int32_t* here;
    const std::int32_t* north;
    const std::int32_t* south;
    const std::int32_t* east;
    const std::int32_t* west;
};

// The palette index of each of `count` cells of a line: void cells take
// VOID_INDEX; any other cell the color of its elevation's band in the
// light of the slopes around it, where a void neighbour counts as the
// cell's own elevation. preview_indices_plain works a cell at a time, as
// the rule states it; preview_indices several at once where the processor
// can (eight with SSE2, sixteen with AVX2, thirty-two with AVX-512). Every
// way gives the same.
void preview_indices_plain(const CellLine& line, int count, const ShadeScales& scales, std::uint8_t* indices);
void preview_indices(const CellLine& line, int count, const ShadeScales& scales, std::uint8_t* indices,
                     Instructions instructions = chosen_instructions());

// The pixels of picture rows `first_row` (0 = north, a multiple of
// PREVIEW_BAND) to `first_row` + PREVIEW_BAND - 1, PREVIEW_SIDE a row, one
// row after another; the picture is drawn, and compressed, a band at a
// time.
constexpr int PREVIEW_BAND = 240;
static_assert(PREVIEW_SIDE % PREVIEW_BAND == 0 && PREVIEW_BAND % 16 == 0);
void preview_band(const ElevationGrid& grid, const ShadeScales& scales, int first_row, std::uint8_t* pixels);

// The whole picture, band after band: PREVIEW_SIDE rows of PREVIEW_SIDE.
void preview_pixels(const ElevationGrid& grid, const TileBounds& bounds, std::uint8_t* pixels);

// Writes the picture as a PNG to the file descriptor; 0 or an errno (EIO
// where libpng fails for a reason of its own).
int write_preview(int descriptor, const ElevationGrid& grid, const TileBounds& bounds);

// Writes the picture under `name`, complete or not at all, as the tile is.
int save_preview(const std::string& name, const ElevationGrid& grid, const TileBounds& bounds);

}  // namespace demtile
