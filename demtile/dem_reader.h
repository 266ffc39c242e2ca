// The DEM reader: the tile's bounds from the type A header record, then the
// 1201 elevation profiles (type B records) into the grid, in one forward pass.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The hot loops are also built for the x86-64-v3 instruction set (BMI2 and
// AVX2), chosen when the program starts on a processor that has it.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define DEMTILE_HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define DEMTILE_HOT_LOOP
#endif

// What the processor offers beyond the baseline x86-64 instructions: AVX2
// (with BMI1, BMI2, POPCNT and FMA), and AVX-512 F, BW, CD, DQ and VL on top.
bool has_avx2();
bool has_avx512();

constexpr int PROFILE_POINTS = 1201;  // profiles in a DEM, elevations in a profile
constexpr int PROFILE_HEADER_TOKENS = 9;
// A profile's cells in the grid, padded to whole 64-byte cache lines.
constexpr int PROFILE_STRIDE = 1216;

// The grid keeps each profile's elevations together, south to north, as
// they are read: row r of column c is the r-th elevation of the profile
// that stands 1200 - c in file order, so columns grow westward.
struct ElevationGrid {
    alignas(64) std::int32_t profiles[PROFILE_POINTS][PROFILE_STRIDE];
};

inline std::int32_t& cell(ElevationGrid& grid, int row, int column) {
    return grid.profiles[PROFILE_POINTS - 1 - column][row];
}
inline std::int32_t cell(const ElevationGrid& grid, int row, int column) {
    return grid.profiles[PROFILE_POINTS - 1 - column][row];
}

struct FreeGrid {
    void operator()(ElevationGrid* grid) const;
};
constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
// The grid's mapping: whole large pages.
constexpr std::size_t GRID_MAPPING = (sizeof(ElevationGrid) + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
using GridPointer = std::unique_ptr<ElevationGrid, FreeGrid>;

// A cleared grid in pages of its own (it is far too large for a stack); null
// when memory is short.
GridPointer make_grid();

// Tokens found ahead in the TOKEN_BLOCK bytes at `bytes`, one bit a byte.
// A token is marked where its digits would begin: past its sign, if it
// starts with one. While the block holds tokens the reader's `next` is not
// moved: `resume` is where reading goes on once they are taken.
struct TokenBlock {
    const unsigned char* bytes = nullptr;
    std::uint64_t starts = 0;     // each token not yet taken
    std::uint64_t digits = 0;
    std::uint64_t negatives = 0;  // the tokens that start with a minus
    const unsigned char* resume = nullptr;
};

// The DEM input: a forward-only byte stream over a FILE, over a file read
// with pread from a given position, or over bytes held in memory, read
// through a large buffer. `read_error` holds the errno of a failed read; a
// failed read ends the stream like the end of input does.
struct DemReader {
    std::FILE* file = nullptr;  // null: the stream is `descriptor`'s, or just the bytes given
    int descriptor = -1;         // with no `file`: the file read with pread
    std::uint64_t position = 0;  // the file position that `descriptor` is read from next
    const unsigned char* begin = nullptr;  // first byte of the buffer
    const unsigned char* next = nullptr;   // next byte to read
    const unsigned char* end = nullptr;    // one past the last byte held
    std::uint64_t buffer_offset = 0;       // input offset of `begin`
    int read_error = 0;
    std::unique_ptr<unsigned char[]> storage;
    // The lowest address that may be read. A file's buffer keeps LOOK_BEHIND
    // bytes in front of `begin`, so that the block reader may load from a
    // few bytes before `next`.
    const unsigned char* lowest = nullptr;

    TokenBlock ahead;  // tokens found ahead of `next`
};

constexpr std::size_t READ_BUFFER_SIZE = 1 << 17;
constexpr std::size_t LOOK_BEHIND = 8;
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

// A header field: 24 characters, of which the first is passed over and the
// other 23 kept, NUL-terminated; where the input ends the text ends. Of the
// kept text the first character counts only when it is a sign: a number
// that fills the field loses its first two characters, but a negative value
// with a three-digit exponent (-0.280800000000000D+006) keeps its sign.
struct FieldText {
    char text[24];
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
inline Token next_token(DemReader& reader);

// The token rule a character at a time, for any input at any place in the
// buffer. next_token leaves to it what find_tokens cannot take: the last
// bytes of the input and tokens longer than a block.
Token scan_token(DemReader& reader);

// Finds the tokens that lie wholly within the TOKEN_BLOCK bytes at the
// reader's position, by classifying the bytes all at once, and sets
// `reader.ahead` to them. Returns false where there is none, or too little
// input left for a block.
bool find_tokens(DemReader& reader);
constexpr std::size_t TOKEN_BLOCK = 64;

// Reads the values of the next `count` tokens into `values`: a token's
// number as next_token gives it, 0 for a token without one. Returns how
// many tokens were read, fewer than `count` only where the input ends.
std::size_t read_token_values(DemReader& reader, std::int32_t* values, std::size_t count);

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

// Readers that read_profiles sets to work at once, by default: one for each
// usable processor, up to DEFAULT_READERS.
constexpr int DEFAULT_READERS = 6;
constexpr int MOST_READERS = 16;
int profile_readers();

// Fills the grid from the profiles and returns how many were complete
// (PROFILE_POINTS unless the input ended or failed early). Every cell of
// the profiles it reads is written: 0 for a token that holds no number, and
// for the cells of a profile that the input ended in; the other cells are
// left 0.
//
// Where the DEM is held in memory or read from a regular file, the profiles
// are read in up to `readers` shares (MOST_READERS at most) at once, by the
// calling thread and threads of its own: the first share from where
// `reader` stands, each other one from the first type B record found past an
// equal part of what is left. A share after the first counts only if the
// reading of the one before it comes to its record after exactly the
// profiles before it; otherwise that reading goes on by itself. Either way
// the result is that of one reading from start to end, and `hook` sees the
// columns in order.
int read_profiles(DemReader& reader, ElevationGrid& grid, const ProgressHook& hook, int readers = profile_readers());

// The first type B record of a profile other than the first that opens in
// the `size` bytes at `bytes`: its row 1, its column (profile + 1)
// right-justified in 6 characters, 1201 elevations, 1 column. `offset` is
// its input offset (`base` being that of `bytes`), -1 where none opens there.
struct ProfileMark {
    std::int64_t offset = -1;
    int profile = 0;
};
ProfileMark find_profile_mark(const unsigned char* bytes, std::size_t size, std::uint64_t base);

namespace token_detail {

// The words below hold the byte at the lowest address in their lowest byte.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t ONES = 0x0101010101010101;

inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The value of 8 bytes that each hold a digit's value (0 to 9), the most
// significant in the lowest byte: pairs, fours, then all eight.
inline std::uint32_t eight_digits_value(std::uint64_t v) {
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
        32;
    return static_cast<std::uint32_t>(v);
}

// The value of the first `count` (1 to 8) bytes of `word`, all digits, the
// first one in the lowest byte.
inline std::uint32_t digits_value(std::uint64_t word, unsigned count) {
    return eight_digits_value((word ^ (ONES * '0')) << (8 * (8 - count)));
}

// The same for 1 to 4 digits, in fewer steps: nearly every elevation.
inline std::uint32_t short_digits_value(const unsigned char* digits, unsigned count) {
    std::uint32_t v;
    std::memcpy(&v, digits, 4);
    v = (v ^ 0x30303030u) << (8 * (4 - count));  // d0 d1 d2 d3, leading zeros
    v = v * 10 + (v >> 8);                       // bytes 0 and 2: d0d1 and d2d3
    return (v & 0xFF) * 100 + ((v >> 16) & 0xFF);
}

// The token whose leading integer has more than 8 digits.
Token long_number_token(const unsigned char* digits, unsigned count, bool negative);

// A bit for each of the TOKEN_BLOCK bytes at `p` that is white space, a
// digit, a sign, or a minus. find_tokens takes the AVX2 way where the
// processor has it; both give the same.
struct ByteClasses {
    std::uint64_t spaces = 0, digits = 0, signs = 0, minus = 0;
};
ByteClasses classify_block(const unsigned char* p);
ByteClasses classify_block_avx2(const unsigned char* p);    // only where has_avx2()
ByteClasses classify_block_avx512(const unsigned char* p);  // only where has_avx512()

// A token's value from its window: the 8 bytes that end with the last digit
// of its leading integer, or with the byte where its digits would begin if
// it has none. That is the digits that run back from the window's end, or 0
// where there are none, negative where a minus stands before them. A window
// of 8 digits converts to their value; the tokens of 8 digits or more are
// read otherwise, as their sign lies outside.
std::int32_t window_value(std::uint64_t window);
// window_value of each of `count` windows, 8 at a time (only where
// has_avx512()).
void window_values_avx512(const std::uint64_t* windows, std::size_t count, std::int32_t* values);

// read_token_values built for a given instruction set; `available` tells
// which of them this processor has. read_token_values takes the widest.
enum class Instructions { baseline, avx2, avx512 };
bool available(Instructions instructions);
std::size_t read_token_values(DemReader& reader, std::int32_t* values, std::size_t count, Instructions instructions);

}  // namespace token_detail

// The token of `block` marked at `at`.
inline Token block_token(const TokenBlock& block, unsigned at) {
    bool negative = ((block.negatives >> at) & 1) != 0;
    auto count = static_cast<unsigned>(std::countr_one(block.digits >> at));
    const unsigned char* digits = block.bytes + at;
    if (count - 1 < 8) {  // 1 to 8 digits
        auto value = static_cast<std::int32_t>(count <= 4 ? token_detail::short_digits_value(digits, count)
                                                          : token_detail::digits_value(token_detail::load8(digits), count));
        return Token{true, true, negative ? -value : value};
    }
    if (count == 0) return Token{true, false, 0};
    return token_detail::long_number_token(digits, count, negative);
}

// Takes the first token of a block that holds one.
inline Token take_token(TokenBlock& block) {
    auto first = static_cast<unsigned>(std::countr_zero(block.starts));
    block.starts &= block.starts - 1;
    return block_token(block, first);
}

inline Token next_token(DemReader& reader) {
    if (reader.ahead.starts == 0 && !find_tokens(reader)) return scan_token(reader);
    Token token = take_token(reader.ahead);
    if (reader.ahead.starts == 0) reader.next = reader.ahead.resume;
    return token;
}

}  // namespace demtile
