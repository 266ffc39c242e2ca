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

// The lines "%d\n" of `count` cells, one after another at `out` (room for
// 12 bytes a cell and 8 more); returns their end. Built for each
// instruction set (which must be available), and the same with each: most
// lines are taken from a table of the lines -9999 to 9999, a group of cells
// at once where all of the group's are in it.
char* cell_lines(const std::int32_t* cells, std::size_t count, char* out,
                 Instructions instructions = chosen_instructions());

// The lines of `count` points as cell_lines writes them (and with as much
// room), from the last, points[count - 1], to the first: a row of an SRTM
// tile's points, east to west, is a row of the tile (grid.h). The same with
// each instruction set.
char* reversed_point_lines(const std::int16_t* points, std::size_t count, char* out,
                           Instructions instructions = chosen_instructions());

// Writes the tile's lines to the file descriptor `descriptor`: from a grid
// a band of rows at a time, from an SRTM tile's points (their cells
// srtm_cell's) a row of points at a time, the bytes tile_text gives of a
// grid of the same cells. Returns 0, or the errno of a failed write.
int write_tile(int descriptor, const TileBounds& bounds, const TileCells& cells,
               Instructions instructions = chosen_instructions());

// Whether every one of a tile's 1200 x 1200 points is void (the grid's
// north row and west column are no part of it); the look stops at the
// first point that is not.
bool all_void(const TileCells& cells);

// Writes the tile under `name` so that the file of that name is either the
// complete new tile or, where that fails or the run is interrupted,
// whatever stood there before: the lines go to a temporary file in the same
// directory, which is given the name once written (safe_file.h). Returns 0, or the errno
// of the failure.
int save_tile(const std::string& name, const TileBounds& bounds, const ElevationGrid& grid,
              TemporaryFile temporary = TemporaryFile::unnamed_first);

}  // namespace demtile
