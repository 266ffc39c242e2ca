// The DEM reader: the tile's bounds from the type A header record, then the
// 1201 elevation profiles (type B records) into the grid, in one forward pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace demtile {

// Positions are west-positive: a longitude of 77 is 77 degrees west.
struct TileBounds {
    double min_north = 0;  // south edge latitude
    double max_north = 0;  // north edge latitude
    double min_west = 0;   // east edge
    double max_west = 0;   // west edge
};

constexpr int PROFILE_POINTS = 1201;  // profiles in a DEM, elevations in a profile
constexpr int PROFILE_HEADER_TOKENS = 9;
constexpr int GRID_SIDE = 1202;

// cells[row][column]. Row r is the r-th elevation of a profile (south to
// north); column c holds the profile that stands 1200 - c in file order, so
// columns grow westward.
struct ElevationGrid {
    std::int32_t cells[GRID_SIDE][GRID_SIDE];
};

// A cleared grid on the heap (it is too large for a stack).
std::unique_ptr<ElevationGrid> make_grid();

// The DEM input: a forward-only byte stream over a FILE, or over bytes held
// in memory, read through a large buffer. `read_error` holds the errno of a
// failed read; a failed read ends the stream like the end of input does.
struct DemReader {
    std::FILE* file = nullptr;  // null: the stream is just the bytes given
    const unsigned char* begin = nullptr;  // first byte of the buffer
    const unsigned char* next = nullptr;   // next byte to read
    const unsigned char* end = nullptr;    // one past the last byte held
    std::uint64_t buffer_offset = 0;       // input offset of `begin`
    int read_error = 0;
    std::unique_ptr<unsigned char[]> storage;
};

constexpr std::size_t READ_BUFFER_SIZE = 1 << 17;
constexpr int END_OF_INPUT = -1;

void open_reader(DemReader& reader, std::FILE* file);
void open_reader(DemReader& reader, const unsigned char* data, std::size_t size);

// Moves the unread bytes to the front of the buffer and reads until at least
// `count` are held or the input ends; returns the number held.
std::size_t fill_buffer(DemReader& reader, std::size_t count);

inline int peek_char(DemReader& reader) {
    if (reader.next == reader.end && fill_buffer(reader, 1) == 0) return END_OF_INPUT;
    return *reader.next;
}

inline int get_char(DemReader& reader) {
    if (reader.next == reader.end && fill_buffer(reader, 1) == 0) return END_OF_INPUT;
    return *reader.next++;
}

// Characters consumed so far.
std::uint64_t reader_offset(const DemReader& reader);

void skip_chars(DemReader& reader, std::size_t count);

// A header field: 24 characters of which the first 2 are passed over and the
// other 22 kept, NUL-terminated. Where the input ends the text ends.
struct FieldText {
    char text[23];
};
FieldText read_field(DemReader& reader);

// Turns a D or d exponent letter into E, so that 0.1224D+06 converts.
void fix_exponent(char* text);

// One token: a run of characters other than ASCII white space. A sign that
// directly follows a digit starts a new token ("123-32767" is two tokens),
// since six-character elevation fields may touch. `number` is the token's
// leading decimal integer (optional sign, then digits) when it has one that
// fits in 32 bits.
struct Token {
    bool present = false;  // false: the input ended before a token began
    bool has_number = false;
    std::int32_t number = 0;
};
Token next_token(DemReader& reader);

enum class HeaderFault {
    none,
    corner_not_number,  // `bad_field` names the corner field
    not_geographic,     // `reference_system` holds the code
};

struct DemHeader {
    TileBounds bounds;
    HeaderFault fault = HeaderFault::none;
    const char* bad_field = nullptr;
    long reference_system = 0;
    std::uint64_t profile_start = 0;  // offset where the profiles are read from
};

// Offsets in the type A record (counted from 0).
constexpr std::size_t REFERENCE_SYSTEM_OFFSET = 156;  // 6 characters
constexpr std::size_t CORNERS_OFFSET = 546;           // SW, NW, NE, SE corner x/y fields
constexpr std::size_t RECORD_A_CONTENT_END = 864;
constexpr std::size_t LEGACY_PROFILE_OFFSET = 870;
// The first type B record of a 1-degree DEM opens with these 24 characters:
// row 1, column 1, 1201 elevations, 1 column. It is looked for at offsets
// RECORD_A_CONTENT_END up to PROFILE_START_LAST.
constexpr char PROFILE_START_MARK[] = "     1     1  1201     1";
constexpr std::size_t PROFILE_START_LAST = 1200;

// Reads the header from offset 0 and leaves the reader at the start of the
// first profile: the first type B record where its opening mark is found,
// otherwise offset 870.
DemHeader read_header_bounds(DemReader& reader);

// Receives the grid column about to be filled, 1200 down to 0.
using ProgressHook = std::function<void(int column)>;

// Fills the grid from the profiles and returns how many were complete
// (PROFILE_POINTS unless the input ended or failed early). A token with no
// number leaves its cell as it was.
int read_profiles(DemReader& reader, ElevationGrid& grid, const ProgressHook& hook);

}  // namespace demtile
