// Forward-only reading of the boundary files through a large buffer: the
// coordinate file as numbers and words, the attribute file as lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace placelist {

constexpr std::uint64_t NO_READ_LIMIT = UINT64_MAX;

// Reads at most `room` bytes into `into` from `source`; 0 at the end, or
// on a failure, whose errno it sets in `error`.
using ReadSome = std::size_t (*)(void* source, unsigned char* into, std::size_t room, int& error);

struct TextInput {
    std::FILE* file = nullptr;  // null, and no `read`: the input is just the bytes given
    ReadSome read = nullptr;    // or the input comes through this function
    void* source = nullptr;
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    int read_error = 0;  // errno of a failed read; the input then ends
    std::unique_ptr<unsigned char[]> storage;
    // Offsets in the input: `origin` is the byte at `origin_offset`.
    const unsigned char* origin = nullptr;
    std::uint64_t origin_offset = 0;
    // The input seems to end at this offset, whatever follows it.
    std::uint64_t limit = NO_READ_LIMIT;
    const unsigned char* data_end = nullptr;  // bytes given: where they really end
};

constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 17;

// A file just opened, not yet read from: it is read through the input's
// buffer alone.
void open_input(TextInput& input, std::FILE* file);
void open_input(TextInput& input, const unsigned char* data, std::size_t size);
void open_input(TextInput& input, ReadSome read, void* source);

// Keeps the unread bytes and reads until `count` are held or the input
// ends; returns the number held.
std::size_t fill_input(TextInput& input, std::size_t count);

// The offset of the next byte in the input.
inline std::uint64_t input_offset(const TextInput& input) {
    return input.origin_offset + static_cast<std::uint64_t>(input.next - input.origin);
}

// Makes the input seem to end at `limit` (NO_READ_LIMIT: at its end), so
// that a file that is not what it should be is given up within a bound.
void set_read_limit(TextInput& input, std::uint64_t limit);

// Whether the input stands at its read limit: it may go on past it.
bool at_read_limit(const TextInput& input);

// The coordinate file: words separated by white space (blank, tab, line
// feed, vertical tab, form feed, carriage return).

enum class ScanResult { number, no_number, end_of_input, out_of_range };

// An integer word, as "%ld" reads it: white space, then an optional sign
// and digits, which the word ends with (white space or the end of the
// input follows). The digits are consumed even where the word goes on and
// is no number. A value beyond the 64 bits is out_of_range (held at the
// nearest bound), and `text`, where not null, then holds the word's first
// INTEGER_TEXT_KEPT bytes, for a message to show.
ScanResult scan_integer(TextInput& input, long long& value, std::string* text = nullptr);
constexpr std::size_t INTEGER_TEXT_KEPT = 41;

// A decimal number word: white space, then [sign] digits [. digits] or
// [sign] . digits, an optional exponent (e or E, [sign] digits), and white
// space after it. Nothing else is a number: not a hexadecimal one (0x1p5),
// an infinity or a NaN, nor one that runs into the end of the input (it was
// cut short) or into other characters (-0.7E+02x). Where no number stands,
// nothing but the white space is consumed.
ScanResult scan_real(TextInput& input, double& value);

// The decimal number rule of scan_real, on bytes in memory: the length of
// the number that begins at `p` and ends before `end` or at a byte that
// is not part of it (0 where no number begins there). The caller decides
// what may follow it.
std::size_t decimal_number_length(const unsigned char* p, const unsigned char* end);

// The nearest double of the decimal number [first, last), which
// decimal_number_length measured: what strtod gives.
double decimal_number_value(const unsigned char* first, const unsigned char* last);

// Reads words of at most 80 characters ("%80s") up to one whose first
// three characters are END; false where the input ends first.
bool skip_to_end_word(TextInput& input);
constexpr std::size_t WORD_LIMIT = 80;

// The same, a word at a time; skip_to_end_word comes here for whatever its
// block search does not take.
bool skip_to_end_word_by_words(TextInput& input);

namespace input_detail {

// skip_to_end_word looks for END words a block of 64 bytes at a time, and
// the Gazetteer listing scans its lines so, with the widest instruction set
// the processor has, chosen once, or the narrower one that the environment
// variable PLACELIST_INSTRUCTIONS names ("baseline", "avx2", "avx512"; a
// testing aid); every one finds what the plain reading finds.
enum class Instructions { baseline, avx2, avx512 };
constexpr Instructions ALL_INSTRUCTIONS[] = {Instructions::baseline, Instructions::avx2, Instructions::avx512};
constexpr const char* INSTRUCTIONS_VARIABLE = "PLACELIST_INSTRUCTIONS";
bool available(Instructions instructions);
Instructions chosen_instructions();
const char* instructions_name(Instructions instructions);  // as PLACELIST_INSTRUCTIONS names it

// A bit for each of the 64 bytes at `p` that is white space, and for each
// where the letters E, N, D begin; reads 66 bytes. The plain statement,
// and its fast forms for an available instruction set.
struct BlockClasses {
    std::uint64_t spaces = 0;
    std::uint64_t end_words = 0;
};
BlockClasses classify_block_plain(const unsigned char* p);
BlockClasses classify_block(const unsigned char* p, Instructions instructions);

// skip_to_end_word with the block search of `instructions`, available.
bool skip_to_end_word_with(TextInput& input, Instructions instructions);

}  // namespace input_detail

// The attribute file: lines, each ended by a line feed or by the end of the
// file, of any length.

// What one line of the attribute file is.
struct AttributeLine {
    // An ID line holds nothing but an integer: blanks or tabs, an optional
    // sign, digits, then blanks, tabs or a carriage return.
    bool id_line = false;
    bool id_in_range = false;  // its value fits in 64 bits
    long long id = 0;
    // A quoted name: a first character (a blank in the Census files), a
    // double quote, the name, and a closing double quote; whatever follows
    // the closing quote (a carriage return) is not the name's.
    bool quoted_name = false;
    // A quoted field: blanks or tabs, a double quote, bytes without one, a
    // closing double quote, then nothing but blanks, tabs or a carriage
    // return (` "34"`, `"34"`): what every line but the ID line of a
    // record is, whatever tool wrote it.
    bool quoted_field = false;
    std::size_t name_size = 0;  // the whole name's, of which `name` holds at most `name_limit` bytes
    bool feed = false;          // the line ended with a line feed, not with the input
};

// Reads one line; false where the input had ended. Where `name` is not
// null, the bytes of the line's name (that of a quoted name, or of one
// whose closing quote is missing those up to the line's end) are appended
// to it, at most `name_limit` of them.
bool read_attribute_line(TextInput& input, AttributeLine& line, std::string* name = nullptr,
                         std::size_t name_limit = 0);

}  // namespace placelist
