#include "place/decimal_number.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace placelist {

namespace {
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

std::size_t decimal_number_length(const unsigned char* p, const unsigned char* end) {
    // [sign] digits [. digits] [e|E [sign] digits], with at least one digit
    // before or after the point.
    const unsigned char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const unsigned char* mantissa = q;
    while (q < end && is_digit(*q)) ++q;
    bool digits = q > mantissa;
    if (q < end && *q == '.') {
        const unsigned char* fraction = ++q;
        while (q < end && is_digit(*q)) ++q;
        digits = digits || q > fraction;
    }
    if (!digits) return 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const unsigned char* r = q + 1;
        if (r < end && (*r == '+' || *r == '-')) ++r;
        const unsigned char* exponent = r;
        while (r < end && is_digit(*r)) ++r;
        if (r > exponent) q = r;
    }
    return static_cast<std::size_t>(q - p);
}

double decimal_number_value(const unsigned char* p, const unsigned char* q) {
    // std::from_chars gives the same nearest double as strtod, at a fraction
    // of the cost. It does not take a plus sign. For a number outside the
    // range of doubles it gives no value, so strtod decides (an infinity, or
    // zero).
    double value = 0;
    const char* const first = reinterpret_cast<const char*>(p + (*p == '+' ? 1 : 0));
    const char* const last = reinterpret_cast<const char*>(q);
    if (const auto converted = std::from_chars(first, last, value); converted.ec == std::errc{} && converted.ptr == last)
        return value;
    char text[LONGEST_NUMBER + 1];
    const auto length = std::min(static_cast<std::size_t>(q - p), LONGEST_NUMBER);
    std::memcpy(text, p, length);
    text[length] = '\0';
    return std::strtod(text, nullptr);
}

}  // namespace placelist
