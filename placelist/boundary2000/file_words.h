// The words of the 2000 boundary files: the coordinate file as numbers
// and words, the attribute file as lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/instructions.h"
#include "input/text_input.h"

namespace placelist {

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

// A decimal number word: white space, then a number by the decimal number
// rule (place/decimal_number.h), and white space after it. One that runs
// into the end of the input (it was cut short) or into other characters
// (-0.7E+02x) is none. Where no number stands, nothing but the white space
// is consumed.
ScanResult scan_real(TextInput& input, double& value);

// Reads words of at most 80 characters ("%80s") up to one whose first
// three characters are END; false where the input ends first.
bool skip_to_end_word(TextInput& input);
constexpr std::size_t WORD_LIMIT = 80;

// The same, a word at a time; skip_to_end_word comes here for whatever its
// block search does not take.
bool skip_to_end_word_by_words(TextInput& input);
namespace words_detail {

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

}  // namespace words_detail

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
