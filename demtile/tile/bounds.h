// A tile's bounds and the name and numbers they print as.
#pragma once

#include <string>

namespace demtile {

// Positions are west-positive: a longitude of 77 is 77 degrees west.
struct TileBounds {
    double min_north = 0;  // south edge latitude
    double max_north = 0;  // north edge latitude
    double min_west = 0;   // east edge
    double max_west = 0;   // west edge
};

// A bound as the tile prints it: one that "%.0f" rounds to zero is an exact
// zero, negative for a longitude (as a DEM's x of zero gives) and positive
// for a latitude, whatever noise the DEM's corner carries.
double printed_longitude(double west);
double printed_latitude(double north);

// "%.0f:%.0f:%.0f:%.0f.elv" of min_north, max_north, min_west, max_west.
std::string tile_file_name(const TileBounds& bounds);

}  // namespace demtile
