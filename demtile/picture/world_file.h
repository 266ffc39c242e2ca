// The picture's world file (34:35:77:78.pgw), which GDAL and GIS programs
// read beside a PNG to place it on the earth: six lines, in degrees of
// WGS 84 longitude (east-positive) and latitude,
//   the width of a pixel, 0, 0, minus the height of a pixel,
//   the longitude and the latitude of the centre of the north-west pixel.
// A pixel's centre is its tile point: the north-west pixel is the point a
// cell south and east of the tile's north-west corner (the tile leaves out
// its north row and west column), 3 arc-seconds a pixel.
#pragma once

#include <string>

#include "tile/bounds.h"

namespace demtile {

// "34:35:77:78.pgw" for the tile "34:35:77:78.elv".
std::string world_file_name(const TileBounds& bounds);

// The six lines, each ended by a line feed, from the tile's bounds as its
// name prints them (whole degrees).
std::string world_file_text(const TileBounds& bounds);

}  // namespace demtile
