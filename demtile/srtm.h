// SRTM tiles (N34W078.hgt): a raw grid of big-endian signed 16-bit
// elevations, rows from north to south, each row from west to east, with
// the tile's south-west corner in the file's name. 1201 x 1201 points at 3
// arc-seconds (SRTM-3), or 3601 x 3601 at 1 arc-second (SRTM-1), whose every
// third point in both directions lies on the tile's 3-arc-second grid.
#pragma once

#include <cstdint>
#include <string>

#include "dem_reader.h"
#include "grid.h"

namespace demtile {

constexpr std::int64_t SRTM3_BYTES = 1201LL * 1201 * 2;  // 2,884,802
constexpr std::int64_t SRTM1_BYTES = 3601LL * 3601 * 2;  // 25,934,402
constexpr std::int32_t SRTM_VOID = -32768;

// The bounds from the name's first seven characters: N or S, two digits of
// latitude, E or W, three digits of longitude, either case. False where the
// name holds no corner.
bool srtm_corner(const std::string& name, TileBounds& bounds);

// Points along a side: 1201 or 3601 from the size in bytes, 0 for neither.
int srtm_side(std::int64_t size);

// Fills the grid from the tile's bytes: the point r x 3 arc-seconds north of
// the south edge and c x 3 arc-seconds west of the east edge is row r of the
// profile (column) c, as a DEM of the same ground gives it; a void becomes
// -32767. The hook sees the rows' progress as read_profiles' does, 1200 down
// to 0. Returns false where the input ends or fails early.
bool read_srtm(DemReader& reader, int side, ElevationGrid& grid, const ProgressHook& hook);

}  // namespace demtile
