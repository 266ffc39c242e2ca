// Reading the 2000 boundary files: the coordinate file as numbers and
// words, the attribute file as lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "place/instructions.h"
#include "byte_stream.h"

namespace placelist {

// The coordinate file: words separated by white space (blank, tab, line
// feed, vertical tab, form feed, carriage return).

enum class ScanResult { number, no_number, end_of_input, out_of_range };

// Reads an integer word, as "%ld" reads it: white space, then an optional
// sign and digits. The digits must end the word (white space or the end of
// the input follows). The digits are consumed even if the word goes on and
// is not a number. A value outside 64 bits gives out_of_range, with
// `value` held at the nearest bound; then `text`, if not null, gets the
// word's first INTEGER_TEXT_KEPT bytes for a message.
ScanResult scan_integer(common::ByteStream& input, long long& value, std::string* text = nullptr);
constexpr std::size_t INTEGER_TEXT_KEPT = 41;

// Reads a decimal number word: white space, a number by the decimal
// number rule (place/decimal_number.h), and white space after it. A number
// that runs into the end of the input (it was cut short) or into other
// characters (-0.7E+02x) is not a number. If there is no number, only the
// white space is consumed.
ScanResult scan_real(common::ByteStream& input, double& value);

// Reads words of at most 80 characters ("%80s") until one that starts
// with END. Returns false if the input ends first.
bool skip_to_end_word(common::ByteStream& input);
constexpr std::size_t WORD_LIMIT = 80;

// The same, one word at a time. skip_to_end_word falls back to this for
// whatever its block search cannot handle.
bool skip_to_end_word_by_words(common::ByteStream& input);
namespace words_detail {

// For the 64 bytes at `p`: a bit for each byte that is white space, and a
// bit for each where the letters E, N, D start. Reads 66 bytes. There is a
// plain version and fast versions for each instruction set.
struct BlockClasses {
    std::uint64_t spaces = 0;
    std::uint64_t end_words = 0;
};
BlockClasses classify_block_plain(const unsigned char* p);
BlockClasses classify_block(const unsigned char* p, Instructions instructions);

// skip_to_end_word with the block search of `instructions`, which must be
// available.
bool skip_to_end_word_with(common::ByteStream& input, Instructions instructions);

}  // namespace words_detail

// The attribute file: lines of any length, each ended by a line feed or by
// the end of the file.

// What one line of the attribute file is.
struct AttributeLine {
    // An ID line holds only an integer: blanks or tabs, an optional sign,
    // digits, then blanks, tabs or a carriage return.
    bool id_line = false;
    bool id_in_range = false;  // its value fits in 64 bits
    long long id = 0;
    // A quoted name: one first character (a blank in the Census files), a
    // double quote, the name, and a closing double quote. Whatever follows
    // the closing quote (a carriage return) is not part of the name.
    bool quoted_name = false;
    // A quoted field: blanks or tabs, a double quote, bytes with no double
    // quote, a closing double quote, then only blanks, tabs or a carriage
    // return (` "34"`, `"34"`). Every line of a record but the ID line is
    // one, whatever tool wrote the file.
    bool quoted_field = false;
    std::size_t name_size = 0;  // the whole name's, of which `name` holds at most `name_limit` bytes
    bool feed = false;          // the line ended with a line feed, not with the input
};

// Reads one line. Returns false if the input had already ended. If `name`
// is not null, up to `name_limit` bytes of the line's name are appended to
// it: the quoted name, or, if the closing quote is missing, the bytes up to
// the line's end.
bool read_attribute_line(common::ByteStream& input, AttributeLine& line, std::string* name = nullptr,
                         std::size_t name_limit = 0);

}  // namespace placelist
