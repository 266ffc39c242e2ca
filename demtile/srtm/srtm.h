// SRTM tiles (N34W078.hgt): a raw grid of big-endian signed 16-bit
// elevations, rows from north to south, each row from west to east, with
// the tile's south-west corner in the file's name. 1201 x 1201 points at 3
// arc-seconds (SRTM-3), or 3601 x 3601 at 1 arc-second (SRTM-1), whose every
// third point in both directions lies on the tile's 3-arc-second grid.
//
// The rules of the tile's name (which name gives the corner, which corners
// exist) and of its size (the kind of tile it makes) live here, with their
// messages.
#pragma once

#include <cstdint>
#include <string>

#include "byte_stream.h"
#include "tile/grid.h"

namespace demtile {

constexpr std::int64_t SRTM3_BYTES = 1201LL * 1201 * 2;  // 2,884,802
constexpr std::int64_t SRTM1_BYTES = 3601LL * 3601 * 2;  // 25,934,402

// Whether a file of this name is an SRTM tile: it ends in ".hgt", in
// either case.
bool is_srtm_name(const std::string& name);

enum class CornerFault {
    none,
    missing,        // the name does not begin with a corner
    no_latitude,    // a corner whose latitude no tile has (S00, N90 and beyond, past S90)
    no_longitude,   // a corner whose longitude no tile has (W000, past W180, E180 and beyond)
};

struct SrtmCorner {
    CornerFault fault = CornerFault::missing;
    TileBounds bounds;  // where there is no fault
    std::string part;   // the latitude or longitude at fault, as written ("S00")
};

// The corner in the name's first seven characters: N or S, two digits of
// latitude, E or W, three digits of longitude, either case. The tiles'
// south edges run from S90 to S01 and N00 to N89, their west edges from
// W180 to W001 and E000 to E179.
SrtmCorner srtm_corner(const std::string& name);

// The bounds of a tile named `own_name` (the file's name less ".gz", or the
// zip entry's) inside the zip named `zip_name` ("" where it is not in a
// zip): the corner of its own name, else the zip's (as for an entry without
// a corner, or one named "-" by a zip made on a pipe). Returns "" or the
// refusal.
std::string srtm_tile_corner(const std::string& own_name, const std::string& zip_name, TileBounds& bounds);

// Points along a side: 1201 or 3601 from the size in bytes, 0 for neither.
int srtm_side(std::int64_t size);

struct SrtmRead {
    int side = 0;            // 1201 or 3601; 0: no tile's size
    std::int64_t bytes = 0;  // as many as the input held, or SRTM1_BYTES + 1 where it held more
};

// Fills the cells (the grid, or the tile's points, of which srtm_cell is
// the grid's cell) from the tile's bytes, a row at a time: the point
// r x 3 arc-seconds north of the south edge and c x 3 arc-seconds west of
// the east edge is row r of the profile (column) c, as a DEM of the same
// ground gives it; a void becomes -32767. The kind of tile is the number
// of bytes the input holds, counted as they come, never a size the input
// declares: reading stops past SRTM-1's size. `known_size` is the input's
// size where the file itself gives it (a plain file), -1 otherwise; it
// chooses how the rows are first taken, never the kind. The hook sees the
// rows' progress, 1200 down to 0; it follows the first SRTM3_BYTES bytes,
// which for an SRTM-1 tile whose size was not known is its first ninth.
SrtmRead read_srtm(common::ByteStream& reader, std::int64_t known_size, CellSink cells, const ProgressHook& hook);

// What a read of another size says.
std::string srtm_size_text(const SrtmRead& read);

// An SRTM tile into the grid or its points: its corner by srtm_tile_corner,
// its elevations by read_srtm. Returns "" or the refusal.
std::string read_srtm_tile(common::ByteStream& reader, const std::string& own_name, const std::string& zip_name,
                           std::int64_t known_size, CellSink cells, TileBounds& bounds, const ProgressHook& hook);

}  // namespace demtile
