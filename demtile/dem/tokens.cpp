#include "dem/tokens.h"

namespace demtile {

namespace {

inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_sign(int c) { return c == '+' || c == '-'; }

}  // namespace

Token scan_token(common::ByteStream& reader) {
    Token token;
    int c = get_char(reader);
    while (is_space(c)) c = get_char(reader);
    if (c == common::END_OF_INPUT) return token;
    token.present = true;

    // The leading integer: an optional sign, then digits, up to the first
    // other character. A magnitude past 2^32 stops growing, since it fits
    // in no 32-bit value anyway.
    bool negative = false;
    std::uint64_t magnitude = 0;
    int digits = 0;
    bool converting = true;
    bool previous_digit = false;
    if (is_sign(c)) {
        negative = c == '-';
    } else if (is_digit(c)) {
        magnitude = static_cast<std::uint64_t>(c - '0');
        digits = 1;
        previous_digit = true;
    } else {
        converting = false;
    }
    for (;;) {
        c = peek_char(reader);
        if (c == common::END_OF_INPUT) break;
        if (is_space(c)) {
            ++reader.next;
            break;
        }
        if (is_digit(c)) {
            if (converting) {
                if (magnitude < (std::uint64_t{1} << 32))
                    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
                ++digits;
            }
            previous_digit = true;
        } else {
            if (previous_digit && is_sign(c)) break;  // the sign opens the next token
            converting = false;
            previous_digit = false;
        }
        ++reader.next;
    }

    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (digits > 0 && magnitude <= limit) {
        token.has_number = true;
        const auto signed_value = static_cast<std::int64_t>(magnitude);
        token.number = static_cast<std::int32_t>(negative ? -signed_value : signed_value);
    }
    return token;
}

}  // namespace demtile
