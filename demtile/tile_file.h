// The elevation tile: its name, and its lines.
//
// A tile is plain text, one number per line: max_west, min_north, min_west
// and max_north ("%.0f"), then the cells of rows 0 to 1199, each row's
// columns 0 to 1199 ("%d"). Row 1200 and column 1200 (the north and west
// edges) stay out.
#pragma once

#include <cstdio>
#include <string>

#include "dem_reader.h"

namespace demtile {

constexpr int TILE_CELLS = 1200;  // rows, and columns, written

// "%.0f:%.0f:%.0f:%.0f.elv" of min_north, max_north, min_west, max_west.
std::string tile_file_name(const TileBounds& bounds);

// Writes the tile's lines to `file`; false when a write failed.
bool write_tile(std::FILE* file, const TileBounds& bounds, const ElevationGrid& grid);

// Writes the tile under `name` so that the file of that name is either the
// complete new tile or, where that fails, whatever stood there before: the
// lines go to a new file in the same directory, which is renamed into place
// once written and closed. Returns 0, or the errno of the failure.
int save_tile(const std::string& name, const TileBounds& bounds, const ElevationGrid& grid);

}  // namespace demtile
