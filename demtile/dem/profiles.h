// The DEM's elevation profiles (type B records): the walk over the
// profiles into the grid, their tokens read by the block token reader
// (fast_tokens.h), with the check of each profile's header.
#pragma once

#include <cstdint>
#include <string>

#include "dem/dem_header.h"
#include "byte_stream.h"
#include "tile/grid.h"

namespace demtile {

constexpr int PROFILE_HEADER_TOKENS = 9;
// A profile's own header opens with row 1, its column (1 to 1201), 1201
// elevations and 1 column; then come the coordinates of its first point,
// its datum elevation and its elevation range.
constexpr int PROFILE_CHECKED_TOKENS = 4;
// No DEM profile takes this many bytes (its 1210 numbers fit in eight
// 1024-byte records). A stream without a profile within it is not read on.
constexpr std::uint64_t PROFILE_SPAN_LIMIT = std::uint64_t{1} << 20;

enum class ProfileFault {
    none,
    ended,          // the input ended (or failed) inside profile `profile`
    wrong_header,   // profile `profile`'s header holds `header`
    too_long,       // profile `profile` runs past PROFILE_SPAN_LIMIT
};

struct ProfileResult {
    int profiles = PROFILE_POINTS;  // in the DEM
    int complete = 0;  // profiles read in full
    ProfileFault fault = ProfileFault::none;
    int profile = 0;   // the profile at fault, from 0
    std::int32_t header[PROFILE_CHECKED_TOKENS] = {};
    int header_tokens = 0;  // how many of them the input held
};

// Fills the grid from `layout.profiles` profiles. The hook gets each column
// before its profile is read. Every cell of a read profile is written (0
// for a token without a number); a profile cut by the input's end is
// cleared. Stops at the first profile that is cut short, runs too long, or
// whose header is not row 1, its column, 1201 elevations, 1 column.
// Profiles more than 3 arc-seconds apart are then spread over every
// column: each column takes its nearest profile, and the grid keeps the step.
ProfileResult read_profiles(common::ByteStream& reader, ElevationGrid& grid, const ProgressHook& hook,
                            ProfileLayout layout = PROFILE_LAYOUTS[0]);

// What a fault says, for the run's message.
std::string profile_fault_text(const ProfileResult& result);

// Reads a DEM's header and profiles into the grid and bounds. Returns ""
// or the refusal. For standard input that is no DEM, the refusal adds that
// an SRTM tile is known by its name.
std::string read_dem(common::ByteStream& reader, ElevationGrid& grid, TileBounds& bounds, const ProgressHook& hook,
                     bool unnamed_input);

}  // namespace demtile
