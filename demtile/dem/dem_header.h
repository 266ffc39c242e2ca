// The DEM's type A header record: the fields demtile reads from it by
// character position, the checks that it describes a tile demtile can
// convert, and the search for the first type B (profile) record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_stream.h"
#include "tile/grid.h"

namespace demtile {

// A header real: 24 characters. The first is skipped and the other 23 kept,
// NUL-terminated; the text stops where the input ends. The first kept
// character counts only if it is a sign. So a number that fills the field
// loses two characters, but a negative value with a three-digit exponent
// (-0.280800000000000D+006) keeps its sign.
struct FieldText {
    char text[24];
};
FieldText read_field(common::ByteStream& reader);

// Turns a D or d exponent letter into E, so that 0.1224D+06 converts.
void fix_exponent(char* text);

// The real number at the start of `text` (exponent D, d, E or e). False if
// there is none or it is too large for a double.
bool header_real(char* text, double& value);

// Offsets in the type A record (counted from 0).
constexpr std::size_t REFERENCE_SYSTEM_OFFSET = 156;  // 6 characters
// The highest planimetric reference system code of the DEM standard.
constexpr long MOST_REFERENCE_SYSTEM = 20;
constexpr std::size_t CORNERS_OFFSET = 546;           // SW, NW, NE, SE corner x/y fields, 24 each
constexpr std::size_t RESOLUTION_OFFSET = 816;        // x, y and z spacing, 12 characters each
constexpr std::size_t ROWS_COLUMNS_OFFSET = 852;      // rows, then profiles, 6 characters each
constexpr std::size_t RECORD_A_CONTENT_END = 864;
constexpr std::size_t LEGACY_PROFILE_OFFSET = 870;
// The first type B record of a 1-degree DEM opens with these 24 characters:
// row 1, column 1, 1201 elevations, 1 column. It is looked for at offsets
// RECORD_A_CONTENT_END up to PROFILE_START_LAST.
constexpr char PROFILE_START_MARK[] = "     1     1  1201     1";
constexpr std::size_t PROFILE_START_LAST = 1200;

// A DEM's point spacing in arc-seconds, and how far the header's spacing
// and corners may be off (GDAL writes 2.999999 for 3).
constexpr double POINT_SPACING = 3.0;
constexpr double SPACING_TOLERANCE = 0.001;
constexpr double CORNER_TOLERANCE = 0.1 * POINT_SPACING;

enum class HeaderFault {
    none,
    corner_not_number,  // `detail` names the corner field
    not_geographic,     // `detail` holds the code
    no_reference_system,  // `detail` holds a code beyond those a DEM may have (0 to 20)
    wrong_resolution,   // `detail` holds "X x Y"
    wrong_span,         // `detail` holds "X x Y" degrees
    corner_off_earth,   // `detail` names the corner field and its value
    wrong_profiles,     // `detail` holds the number
};

// The layouts of a 1-degree DEM. Points are 3 arc-seconds apart along a
// profile; profiles are `step` times that apart: 1201 profiles south of
// 50 degrees, 601 in Alaska north of 50, 401 north of 70.
struct ProfileLayout {
    int step;      // the profiles' spacing, in 3 arc-seconds
    int profiles;  // how many
};
constexpr ProfileLayout PROFILE_LAYOUTS[] = {{1, 1201}, {2, 601}, {3, 401}};

struct DemHeader {
    TileBounds bounds;
    ProfileLayout layout = PROFILE_LAYOUTS[0];
    HeaderFault fault = HeaderFault::none;
    std::string detail;
    std::uint64_t profile_start = 0;  // offset where the profiles are read from
};

// Reads the header from offset 0 and leaves the reader at the first
// profile: the first type B record if its mark is found, else offset 870.
// Sets a fault unless the header describes a 1-degree geographic DEM with
// one of the PROFILE_LAYOUTS.
DemHeader read_header_bounds(common::ByteStream& reader);

// What a fault says, for the run's message.
std::string header_fault_text(const DemHeader& header);

// Whether a file's first bytes open with a USGS DEM type A record: corner
// fields of text holding numbers on the earth. A DEM refused for another
// reason (its coordinates, its spacing) still counts as one.
bool opens_with_dem_header(const unsigned char* bytes, std::size_t size);

}  // namespace demtile
