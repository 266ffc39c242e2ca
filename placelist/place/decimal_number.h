// The decimal number rule: what a latitude or a longitude of every
// file placelist reads may be written as.
#pragma once

#include <cstddef>

namespace placelist {

// [sign] digits [. digits] or [sign] . digits, an optional exponent (e or
// E, [sign] digits): the length of the number that begins at `p` and ends
// before `end` or at a byte that is not part of it (0 where no number
// begins there). Not a hexadecimal number (0x1p5), an infinity or a NaN.
// The caller decides what may follow it.
std::size_t decimal_number_length(const unsigned char* p, const unsigned char* end);

// The nearest double of the decimal number [first, last), which
// decimal_number_length measured: what strtod gives.
double decimal_number_value(const unsigned char* first, const unsigned char* last);

// Longer words than this are not numbers anyone writes.
constexpr std::size_t LONGEST_NUMBER = 400;

}  // namespace placelist
