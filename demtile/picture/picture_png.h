// The tile's picture as a PNG file, written with libpng. It has 1200 x
// 1200 pixels in the palette of picture_rule.h, and text chunks that say
// what it shows:
//   Source        the input's name, as given on the command line
//   Tile          the tile's file name ("34:35:77:78.elv")
//   Bands         the lowest elevation of bands 2 to 16 in meters, rising,
//                 separated by spaces (band 1 holds all below the first)
//   Land          the land the bands stretch over, and whence the range
//                 ("12 to 287 m, the tile's 1st to 99th percentile")
//   Exaggeration  how much the shading exaggerates the relief, a whole
//                 number
//   Coordinates   WGS 84, in which the world file places the picture
//   Software      "demtile" and its version
// Each goes in a tEXt chunk. But tEXt is Latin-1, so a UTF-8 text that is
// not plain ASCII (a name such as "Zürich.dem") goes in an iTXt chunk.
// libpng prints nothing itself: a failure comes back as an errno.
#pragma once

#include <string>

#include "tile/grid.h"
#include "picture/picture_rule.h"

namespace demtile {

// "34:35:77:78.png" for the tile "34:35:77:78.elv".
std::string picture_file_name(const TileBounds& bounds);

struct PictureLabels {
    std::string source;  // the input's name
    std::string tile;    // the tile's file name
};

// Writes the picture as a PNG to the file descriptor. Returns 0, or an
// errno: the write's own, ENOMEM, or EIO if libpng fails for a reason of
// its own.
int write_picture(int descriptor, const ElevationGrid& grid, const PictureRule& rule, const PictureLabels& labels);

}  // namespace demtile
