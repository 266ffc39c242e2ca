// The elevation tile: its lines and its safe write (its name: bounds.h).
//
// A tile is plain text, one number per line: max_west, min_north, min_west
// and max_north ("%.0f"), then the cells of rows 0 to 1199, each row's
// columns 0 to 1199 ("%d"). Row 1200 and column 1200 (the north and west
// edges) stay out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tile/grid.h"
#include "simd/instructions.h"
#include "tile/safe_file.h"

namespace demtile {

// The tile's lines by the plain statement of their order: the four bounds,
// then for each row from 0, each column from 0, the cell. The writer below
// must give the same bytes.
std::string tile_text(const TileBounds& bounds, const ElevationGrid& grid);

// Writes the lines "%d\n" of `count` cells at `out` and returns their end.
// `out` needs 12 bytes a cell and 8 more. Every instruction set gives the
// same bytes; the one given must be available. Lines -9999 to 9999 come
// from a table, a group of cells at once where the whole group is in it.
char* cell_lines(const std::int32_t* cells, std::size_t count, char* out,
                 Instructions instructions = chosen_instructions());

// Like cell_lines, but for points, from the last to the first. An SRTM
// row read east to west is a row of the tile (see grid.h).
char* reversed_point_lines(const std::int16_t* points, std::size_t count, char* out,
                           Instructions instructions = chosen_instructions());

// Writes the tile's lines to `descriptor`: a band of rows at a time from a
// grid, a row at a time from SRTM points. The bytes equal tile_text's for
// the same cells. Returns 0, or the errno of a failed write.
int write_tile(int descriptor, const TileBounds& bounds, const TileCells& cells,
               Instructions instructions = chosen_instructions());

// Whether all of the tile's 1200 x 1200 cells are void. The grid's north
// row and west column do not count. Stops at the first cell that is not.
bool all_void(const TileCells& cells);

// Writes the tile under `name`. The file of that name is then either the
// whole new tile or, after a failure or an interrupt, what was there
// before: the lines go to a temporary file in the same directory, renamed
// once written (safe_file.h). Returns 0, or the errno of the failure.
int save_tile(const std::string& name, const TileBounds& bounds, const ElevationGrid& grid,
              TemporaryFile temporary = TemporaryFile::unnamed_first);

}  // namespace demtile
