// SRTM tiles (N34W078.hgt): a raw grid of big-endian signed 16-bit
// elevations, rows north to south, each row west to east. The file's name
// gives the south-west corner. SRTM-3 has 1201 x 1201 points 3 arc-seconds
// apart; SRTM-1 has 3601 x 3601 at 1 arc-second, and every third point
// each way lies on the tile's 3-arc-second grid.
//
// The rules for the name (which name gives the corner, which corners
// exist) and for the size (which kind of tile) live here, with their
// messages.
#pragma once

#include <cstdint>
#include <string>

#include "byte_stream.h"
#include "tile/grid.h"

namespace demtile {

constexpr std::int64_t SRTM3_BYTES = 1201LL * 1201 * 2;  // 2,884,802
constexpr std::int64_t SRTM1_BYTES = 3601LL * 3601 * 2;  // 25,934,402

// Whether the name ends in ".hgt", in either case.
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
// latitude, E or W, three digits of longitude, either case. South edges
// run S90 to S01 and N00 to N89; west edges W180 to W001 and E000 to E179.
SrtmCorner srtm_corner(const std::string& name);

// The bounds of tile `own_name` (the file's name less ".gz", or the zip
// entry's), in zip `zip_name` ("" if none). The corner comes from its own
// name, else from the zip's name (for an entry without a corner, or "-"
// from a zip made on a pipe). Returns "" or the refusal.
std::string srtm_tile_corner(const std::string& own_name, const std::string& zip_name, TileBounds& bounds);

// Points along a side: 1201 or 3601 from the size in bytes, 0 for neither.
int srtm_side(std::int64_t size);

struct SrtmRead {
    int side = 0;            // 1201 or 3601; 0: no tile's size
    std::int64_t bytes = 0;  // as many as the input held, or SRTM1_BYTES + 1 where it held more
};

// Fills the cells (grid or points) from the tile's bytes, a row at a time.
// The point r x 3" north of the south edge and c x 3" west of the east
// edge goes to row r, column c, as a DEM of the same ground would put it.
// A void becomes -32767.
// The kind of tile is the count of bytes actually read, never a declared
// size; reading stops past SRTM-1's size. `known_size` is a plain file's
// size, else -1; it only picks how the first rows are read. The hook gets
// the rows' progress, 1200 down to 0, over the first SRTM3_BYTES bytes
// (the first ninth of an SRTM-1 tile of unknown size).
SrtmRead read_srtm(common::ByteStream& reader, std::int64_t known_size, CellSink cells, const ProgressHook& hook);

// What a read of another size says.
std::string srtm_size_text(const SrtmRead& read);

// Reads an SRTM tile: its corner (srtm_tile_corner), then its elevations
// (read_srtm). Returns "" or the refusal.
std::string read_srtm_tile(common::ByteStream& reader, const std::string& own_name, const std::string& zip_name,
                           std::int64_t known_size, CellSink cells, TileBounds& bounds, const ProgressHook& hook);

}  // namespace demtile
