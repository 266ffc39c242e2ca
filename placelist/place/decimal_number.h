// The decimal number rule: how a latitude or a longitude may be written,
// in every file placelist reads.
#pragma once

#include <cstddef>

namespace placelist {

// The length of the number that starts at `p`, or 0 if none starts there.
// The number ends before `end` or at the first byte that is not part of
// it; the caller decides what may follow. A number is [sign] digits
// [. digits] or [sign] . digits, then an optional exponent (e or E,
// [sign] digits). Hexadecimal numbers (0x1p5), infinities and NaNs are
// not numbers here.
std::size_t decimal_number_length(const unsigned char* p, const unsigned char* end);

// The double nearest the decimal number [first, last), as strtod gives it.
// The range must be one that decimal_number_length measured.
double decimal_number_value(const unsigned char* first, const unsigned char* last);

// No one writes a number longer than this; a longer word is not a number.
constexpr std::size_t LONGEST_NUMBER = 400;

}  // namespace placelist
