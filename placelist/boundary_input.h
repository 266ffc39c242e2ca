// Forward-only reading of the boundary files through a large buffer: the
// coordinate file as numbers and words, the attribute file as lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace placelist {

struct TextInput {
    std::FILE* file = nullptr;  // null: the input is just the bytes given
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    int read_error = 0;  // errno of a failed read; the input then ends
    std::unique_ptr<unsigned char[]> storage;
};

constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 17;

void open_input(TextInput& input, std::FILE* file);
void open_input(TextInput& input, const unsigned char* data, std::size_t size);

// Keeps the unread bytes and reads until `count` are held or the input
// ends; returns the number held.
std::size_t fill_input(TextInput& input, std::size_t count);

// The coordinate file: tokens separated by white space (blank, tab, line
// feed, vertical tab, form feed, carriage return).

enum class ScanResult { number, no_number, end_of_input };

// "%ld": white space, then an optional sign and digits, consumed. Where no
// number stands, nothing but the white space is consumed.
ScanResult scan_integer(TextInput& input, long long& value);

// "%lf": white space, then the longest decimal real that stands there. A
// number whose word runs into the end of the input is cut short, and is no
// number.
ScanResult scan_real(TextInput& input, double& value);

// Reads words of at most 80 characters ("%80s") up to one whose first
// three characters are END; false where the input ends first.
bool skip_to_end_word(TextInput& input);
constexpr std::size_t WORD_LIMIT = 80;

// The same, a word at a time; skip_to_end_word comes here for whatever its
// block search does not take.
bool skip_to_end_word_by_words(TextInput& input);

namespace input_detail {

// A bit for each of the 64 bytes at `p` that is white space, and for each
// where the letters E, N, D begin; reads 66 bytes. skip_to_end_word takes
// the AVX2 way where the processor has it; both give the same.
struct BlockClasses {
    std::uint64_t spaces = 0;
    std::uint64_t end_words = 0;
};
BlockClasses classify_block(const unsigned char* p);
BlockClasses classify_block_avx2(const unsigned char* p);  // only where has_avx2()
bool has_avx2();

}  // namespace input_detail

// The attribute file: lines, each ended by a line feed or by the end of the
// file, of any length.

// Passes one line; false where the input had ended.
bool skip_line(TextInput& input);

// Reads one line and keeps its first `limit` characters in `text`.
bool read_line_start(TextInput& input, std::string& text, std::size_t limit);

// Reads a name line: the name runs from its third character up to the
// first double quote or the end of the line, never taking the line feed or
// a carriage return before it. At most NAME_LIMIT bytes of it are kept, so
// that a damaged file cannot make a name of any size; `cut` tells whether
// the name was longer.
bool read_name_line(TextInput& input, std::string& name, bool& cut);
constexpr std::size_t NAME_LIMIT = 4096;

}  // namespace placelist
