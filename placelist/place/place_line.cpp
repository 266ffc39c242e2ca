#include "place/place_line.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "place/decimal_number.h"
#include "message_text.h"

namespace placelist {

namespace {

// The characters of Windows-1252 at 0x80-0x9F. The five bytes it leaves
// undefined stand for themselves, as in Latin-1.
constexpr char32_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_ascii(std::string_view text) {
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        bits |= word;
    }
    for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
    return (bits & 0x8080808080808080) == 0;
}

char* put_utf8(char* into, char32_t code) {
    if (code < 0x80) {
        *into++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *into++ = static_cast<char>(0xC0 | (code >> 6));
        *into++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *into++ = static_cast<char>(0xE0 | (code >> 12));
        *into++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *into++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *into++ = static_cast<char>(0xF0 | (code >> 18));
        *into++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *into++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *into++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return into;
}

// Writes the name at `into`, in the output's encoding. Characters that
// Latin-1 cannot hold are written as "?" and counted in `replaced`. It
// writes at most three bytes per byte of the name (Windows-1252's euro sign
// takes three in UTF-8).
char* put_name(char* into, std::string_view name, TextEncoding encoding, const PlaceFormat& format, std::size_t& replaced) {
    replaced = 0;
    // Most names are ASCII, which every encoding here writes unchanged.
    if (is_ascii(name)) {
        std::memcpy(into, name.data(), name.size());
        return into + name.size();
    }
    if (encoding == TextEncoding::utf8 && !common::valid_utf8(name)) encoding = TextEncoding::latin1;
    if (encoding == TextEncoding::latin1 && !format.utf8) {
        std::memcpy(into, name.data(), name.size());
        return into + name.size();
    }
    for (std::size_t at = 0; at < name.size();) {
        char32_t code = static_cast<unsigned char>(name[at]);
        std::size_t length = 1;
        if (encoding == TextEncoding::utf8) {
            std::uint32_t point = 0;
            length = common::utf8_character(name, at, point);
            code = point;
        } else if (encoding == TextEncoding::windows1252 && code >= 0x80 && code < 0xA0) {
            code = WINDOWS_1252_HIGH[code - 0x80];
        }
        if (format.utf8) {
            into = put_utf8(into, code);
        } else if (code <= 0xFF) {
            *into++ = static_cast<char>(code);
        } else {
            *into++ = '?';
            ++replaced;
        }
        at += length;
    }
    return into;
}

// How a text is written into a document.
enum class Escape {
    csv,   // a '"' doubled (the field is quoted by the caller)
    json,  // '"' and '\' after a '\', a control as \u00XX, U+2028 and U+2029 as \u2028 and \u2029
};

// Writes the text, in `encoding`, in UTF-8 at `into`, escaped as `escape`
// says. At most six bytes a byte of the text.
char* put_escaped(char* into, std::string_view text, TextEncoding encoding, Escape escape) {
    if (encoding == TextEncoding::utf8 && !is_ascii(text) && !common::valid_utf8(text)) encoding = TextEncoding::latin1;
    static constexpr char HEX[] = "0123456789abcdef";
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        if (code >= 0x80 && encoding == TextEncoding::utf8) {
            std::uint32_t point = 0;
            length = common::utf8_character(text, at, point);
            code = point;
        } else if (code >= 0x80 && code < 0xA0 && encoding == TextEncoding::windows1252) {
            code = WINDOWS_1252_HIGH[code - 0x80];
        }
        at += length;
        if (code == '"') {
            *into++ = escape == Escape::csv ? '"' : '\\';
            *into++ = '"';
        } else if (escape == Escape::json && code == '\\') {
            *into++ = '\\';
            *into++ = '\\';
        } else if (escape == Escape::json && (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029)) {
            // U+2028 and U+2029 end lines for JavaScript before ES2019 and
            // for readers that split on every Unicode line end: escaped,
            // they leave each feature on its line.
            std::memcpy(into, "\\u", 2);
            into[2] = HEX[code >> 12];
            into[3] = HEX[(code >> 8) & 0xF];
            into[4] = HEX[(code >> 4) & 0xF];
            into[5] = HEX[code & 0xF];
            into += 6;
        } else {
            into = put_utf8(into, code);
        }
    }
    return into;
}

// A CSV field needs quotes where it holds a separator, a quote or a line
// end (RFC 4180), or blanks around it that a reader might drop.
bool needs_quotes(std::string_view text) {
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return true;
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

char* put_degrees(char* into, const Degrees& degrees, bool negate) {
    if (degrees.exact) return place_detail::fixed6_exact(into, degrees, negate);
    return place_detail::fixed6_plain(into, into + FIXED6_MOST, negate ? -value_of(degrees) : value_of(degrees));
}

char* put_words(char* into, std::string_view words) {
    std::memcpy(into, words.data(), words.size());
    return into + words.size();
}

// A place as a CSV record or a GeoJSON feature (its comma before it but
// for the first).
char* compose_document_place(char* into, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                             const Degrees& east_longitude, const PlaceFormat& format, const PlaceCodes& codes) {
    if (format.document == Document::csv) {
        const bool quoted = needs_quotes(name);
        if (quoted) *into++ = '"';
        into = put_escaped(into, name, encoding, Escape::csv);
        if (quoted) *into++ = '"';
        *into++ = ',';
        into = put_degrees(into, latitude, false);
        *into++ = ',';
        into = put_degrees(into, east_longitude, true);
        return put_words(into, "\r\n");
    }
    if (format.features++ != 0) into = put_words(into, ",\n");
    into = put_words(into, R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)");
    into = put_degrees(into, east_longitude, false);
    *into++ = ',';
    into = put_degrees(into, latitude, false);
    into = put_words(into, R"(]},"properties":{"name":")");
    into = put_escaped(into, name, encoding, Escape::json);
    for (const auto& [key, value] : {std::pair{R"(","GEOID":")", codes.geoid}, std::pair{R"(","LSAD":")", codes.lsad}}) {
        if (value.empty()) continue;
        into = put_words(into, key);
        into = put_escaped(into, value, encoding, Escape::json);
    }
    return put_words(into, "\"}}");
}

constexpr std::uint64_t EXACT_WHOLE_LIMIT = 1'000'000'000;  // nine integer digits
constexpr std::size_t EXACT_DECIMALS = 6;

}  // namespace

std::size_t control_character_at(std::string_view name, TextEncoding encoding, std::size_t& length) {
    // Check eight bytes at a time. A byte below 0x20 borrows in the
    // subtraction and DEL carries in the addition; either sets a high bit.
    // A byte past ASCII has its high bit set already. Any high bit stops
    // the fast loop, and the bytes are then checked one by one.
    constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        if ((((word - ONES * 0x20) | word | (word + ONES)) & HIGHS) != 0) break;
    }
    if (encoding == TextEncoding::utf8 && !is_ascii(name.substr(i)) && !common::valid_utf8(name)) encoding = TextEncoding::latin1;
    length = 1;
    for (; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return i;
        if (c < 0x80) continue;
        switch (encoding) {
        case TextEncoding::latin1:
            if (c <= 0x9F) return i;
            break;
        case TextEncoding::windows1252:
            if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return i;
            break;
        case TextEncoding::utf8:
            // In valid UTF-8, U+0080 to U+009F are C2 80 to C2 9F.
            if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
                length = 2;
                return i;
            }
            break;
        }
    }
    return std::string_view::npos;
}

std::string_view trim_blanks_around(std::string_view text) {
    constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020;
    while (text.size() >= 8) {
        std::uint64_t last = 0;
        std::memcpy(&last, text.data() + text.size() - 8, 8);
        if (last != EIGHT_BLANKS) break;
        text.remove_suffix(8);
    }
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

namespace {

// Reads the six decimal digits at `p` (exactly six bytes are read) as a
// number. Returns false if they are not all digits. The work is done on
// one eight-byte word, with the digits in its top six bytes.
bool six_digits(const unsigned char* p, std::uint64_t& value) {
    // Load four and two bytes and join them in a register. Storing six
    // bytes into a word and reading it back as eight would stall on the
    // store.
    std::uint32_t four = 0;
    std::uint16_t two = 0;
    std::memcpy(&four, p, 4);
    std::memcpy(&two, p + 4, 2);
    // Put "00" in front: eight digits, the first in the low byte.
    const std::uint64_t word = 0x3030 | (std::uint64_t{four} << 16) | (std::uint64_t{two} << 48);
    const std::uint64_t digits = word - 0x3030303030303030;
    // Every byte must be below 10: its high bit is clear (no borrow from
    // the subtraction) and adding 0x76 does not carry into its high bit.
    if (((digits | (digits + 0x7676767676767676)) & 0x8080808080808080) != 0) return false;
    // Combine pairs, then fours, then all eight. Each step multiplies the
    // higher-placed half by ten, a hundred, then ten thousand.
    std::uint64_t v = digits;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFF;
    value = v;
    return true;
}

// Reads a plain decimal, [sign] digits [. digits], as exact millionths.
// It may have at most nine integer digits and six decimals. Returns false
// for any other text (an exponent, more digits, no digit).
bool read_millionths(const unsigned char* p, const unsigned char* last, Degrees& degrees) {
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '+' || *p == '-')) ++p;
    const unsigned char* const magnitude_text = p;
    std::uint64_t whole = 0;
    for (; p < last && *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + static_cast<unsigned>(*p - '0');  // leading zeros (-087.3490853) add nothing
        if (whole >= EXACT_WHOLE_LIMIT) return false;
    }
    const auto integer_digits = static_cast<std::size_t>(p - magnitude_text);
    std::uint64_t fraction = 0;
    std::size_t decimals = 0;
    if (last - p == 1 + EXACT_DECIMALS && *p == '.' && six_digits(p + 1, fraction)) {
        decimals = EXACT_DECIMALS;  // the Gazetteer files' form, eight digits at a time
        p = last;
    } else if (p < last && *p == '.') {
        for (++p; p < last && *p >= '0' && *p <= '9'; ++p) {
            if (++decimals > EXACT_DECIMALS) return false;
            fraction = fraction * 10 + static_cast<unsigned>(*p - '0');
        }
        for (std::size_t i = decimals; i < EXACT_DECIMALS; ++i) fraction *= 10;
    }
    if (p != last || integer_digits + decimals == 0) return false;
    degrees.written = decimals == EXACT_DECIMALS && integer_digits > 0 && (integer_digits == 1 || *magnitude_text != '0')
                          ? std::string_view(reinterpret_cast<const char*>(magnitude_text), static_cast<std::size_t>(last - magnitude_text))
                          : std::string_view();
    degrees.millionths = whole * 1'000'000 + fraction;
    degrees.negative = negative;
    degrees.exact = true;
    degrees.value = 0;
    return true;
}

}  // namespace

bool read_degrees(std::string_view text, Degrees& degrees) {
    const auto* first = reinterpret_cast<const unsigned char*>(text.data());
    const auto* last = first + text.size();
    while (first < last && *first == ' ') ++first;
    constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020;
    for (std::uint64_t word = 0; last - first >= 8 && (std::memcpy(&word, last - 8, 8), word == EIGHT_BLANKS);) last -= 8;
    while (last > first && last[-1] == ' ') --last;
    if (read_millionths(first, last, degrees)) return true;
    degrees = Degrees{};
    if (first == last || decimal_number_length(first, last) != static_cast<std::size_t>(last - first)) return false;
    degrees.value = decimal_number_value(first, last);
    return true;
}

namespace place_detail {

bool read_degrees_plain(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const auto* const first = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const last = first + text.size();
    if (text.empty() || decimal_number_length(first, last) != text.size()) return false;
    value = decimal_number_value(first, last);
    return true;
}

}  // namespace place_detail

double value_of(const Degrees& degrees) {
    if (!degrees.exact) return degrees.value;
    // Both numbers are exact doubles (below 2^53), and division rounds
    // correctly. So the quotient is the double nearest the text, which is
    // what strtod gives.
    const double magnitude = static_cast<double>(degrees.millionths) / 1e6;
    return degrees.negative ? -magnitude : magnitude;
}

bool on_the_earth(double x, double y) { return std::fabs(y) <= 90 && std::fabs(x) <= 180; }

bool on_the_earth(const Degrees& x, const Degrees& y) {
    // Checking the millionths is enough: if the bound is itself a double,
    // the double nearest a decimal is within it exactly when the decimal is.
    if (x.exact && y.exact) return y.millionths <= 90'000'000 && x.millionths <= 180'000'000;
    return on_the_earth(value_of(x), value_of(y));
}

char* place_detail::fixed6_plain(char* into, char* limit, double value) {
    return std::to_chars(into, limit, value, std::chars_format::fixed, 6).ptr;
}

char* place_detail::fixed6_exact(char* into, const Degrees& degrees, bool negate) {
    if (degrees.negative != negate) *into++ = '-';
    if (!degrees.written.empty()) {
        std::memcpy(into, degrees.written.data(), degrees.written.size());
        return into + degrees.written.size();
    }
    std::uint64_t whole = degrees.millionths / 1'000'000;
    auto fraction = static_cast<std::uint32_t>(degrees.millionths % 1'000'000);
    into = std::to_chars(into, into + 24, whole).ptr;
    *into++ = '.';
    for (int i = 5; i >= 0; --i) {
        into[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return into + 6;
}

namespace {

constexpr std::uint64_t EIGHT_ONES = 0x0101010101010101, EIGHT_HIGHS = 0x8080808080808080;

// Whether the eight bytes may hold something other than printable ASCII:
// a byte past ASCII, a control (below 0x20) or DEL. A control borrows in
// the subtraction and DEL carries in the addition; either sets a high bit.
// A borrow or carry starts only at such a byte and only moves upward, so a
// word of printable ASCII is never flagged.
inline bool may_hold_others(std::uint64_t word) {
    return (((word - EIGHT_ONES * 0x20) | word | (word + EIGHT_ONES)) & EIGHT_HIGHS) != 0;
}

// Writes a name at `into`, as compose_place_into would, without the
// blanks around it. Only for a name that is not empty, has no control
// character (as control_character_at defines it), and holds only ASCII or,
// where `utf8` (the name is in TextEncoding::utf8), ASCII and Latin-1's
// upper half (two-byte sequences C2 A0 to C3 BF); ASCII is written as it
// is in every encoding. Returns null for any other name. Writes at most 8
// bytes more than the name's size.
[[gnu::always_inline]] inline char* quick_name(char* into, std::string_view text, const PlaceFormat& format, bool utf8) {
    const std::string_view name = trim_blanks(text);
    const auto* const p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    if (size == 0) return nullptr;
    // Copy eight bytes at a time. The last word is the one that ends with
    // the name's last byte.
    std::size_t i = 0;  // the bytes copied
    if (size >= 8) {
        std::uint64_t word = 0;
        for (; i + 8 <= size; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (may_hold_others(word)) break;
            std::memcpy(into + i, &word, 8);
        }
        if (i + 8 > size) {
            std::memcpy(&word, p + size - 8, 8);
            if (!may_hold_others(word)) {
                std::memcpy(into + size - 8, &word, 8);
                return into + size;
            }
        }
    }
    // A short name, or the rest of a name with non-ASCII bytes, goes one
    // byte at a time.
    into += i;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return nullptr;
            *into++ = static_cast<char>(c);
            ++i;
        } else if (utf8 && (c == 0xC3 || (c == 0xC2 && i + 1 < size && p[i + 1] >= 0xA0)) && i + 1 < size && (p[i + 1] & 0xC0) == 0x80) {
            if (format.utf8) {
                *into++ = static_cast<char>(c);
                *into++ = static_cast<char>(p[i + 1]);
            } else {
                *into++ = static_cast<char>(((c & 0x03) << 6) | (p[i + 1] & 0x3F));
            }
            i += 2;
        } else {
            return nullptr;
        }
    }
    return into;
}

// Whether the eight bytes are all digits. After subtracting '0', no byte
// may have its high bit set, and adding 0x76 must not carry into one.
inline bool all_digits(std::uint64_t word) {
    const std::uint64_t digits = word - EIGHT_ONES * '0';
    return ((digits | (digits + 0x7676767676767676)) & EIGHT_HIGHS) == 0;
}

// Reads degrees with six decimals, with blanks around them: an optional
// '-', one to three digits (no leading zero if more than one), '.', and
// six digits, at most `bound` millionths. Writes ", " and the number at
// `into`, as compose_place_into would, with the sign changed if `negate`.
// Returns null for any other form. Writes at most 16 bytes.
[[gnu::always_inline]] inline char* quick_degrees(char* into, std::string_view text, std::uint64_t bound, bool negate) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end && *p == ' ') ++p;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    // Load the number's 8 to 10 bytes as two eight-byte words. The second
    // word ends with the last decimal, so its point is the second word's
    // second byte. In the first word the point is the first '.'.
    if (end - p < 8) return nullptr;
    std::uint64_t first = 0, last = 0;
    std::memcpy(&first, p, 8);
    const std::uint64_t points = first ^ (EIGHT_ONES * '.');
    const auto integer_digits =
        static_cast<std::size_t>(std::countr_zero((points - EIGHT_ONES) & ~points & EIGHT_HIGHS) / 8);
    const std::size_t size = integer_digits + 7;
    if (integer_digits - 1 > 2 || end - p < static_cast<std::ptrdiff_t>(size)) return nullptr;
    std::memcpy(&last, p + size - 8, 8);
    constexpr std::uint64_t POINT_TO_ZERO = '.' ^ '0';
    if (!all_digits(first ^ (POINT_TO_ZERO << (8 * integer_digits))) || !all_digits(last ^ (POINT_TO_ZERO << 8)) ||
        (integer_digits > 1 && *p == '0'))
        return nullptr;
    // Check the bound. Compare the whole degrees first; if they equal the
    // bound, the decimals must all be zero.
    const std::uint64_t digits = ((first - EIGHT_ONES * '0') << (8 * (3 - integer_digits))) & 0xFFFFFF;  // as three
    const std::uint64_t whole = (digits & 0xFF) * 100 + ((digits >> 8) & 0xFF) * 10 + (digits >> 16);
    if (whole * 1'000'000 >= bound && (whole * 1'000'000 > bound || (last >> 16) != 0x303030303030)) return nullptr;
    // Only blanks may follow (the long run after a line's last field).
    // Check eight at a time; the last word ends with the field's end.
    const unsigned char* const after = p + size;
    const auto rest = static_cast<std::size_t>(end - after);
    constexpr std::uint64_t EIGHT_BLANKS = 0x2020202020202020;
    std::uint64_t word = 0;
    if (rest >= 8) {
        std::uint64_t others = 0;
        for (std::size_t i = 0; i + 8 <= rest; i += 8) {
            std::memcpy(&word, after + i, 8);
            others |= word ^ EIGHT_BLANKS;
        }
        std::memcpy(&word, end - 8, 8);
        if ((others | (word ^ EIGHT_BLANKS)) != 0) return nullptr;
    } else {
        for (std::size_t i = 0; i < rest; ++i)
            if (after[i] != ' ') return nullptr;
    }
    std::memcpy(into, ", ", 2);
    into += 2;
    if (negative != negate) *into++ = '-';
    std::memcpy(into, &first, 8);
    std::memcpy(into + size - 8, &last, 8);
    return into + size;
}

// Degrees of seven decimals, as a TIGER/Line table writes them
// ("+38.9938685", "-087.3490853"), blanks around them: an optional sign,
// one to three digits (leading zeros allowed), '.', seven decimals, at
// most `bound` millionths; at `into`, ", " and the number rounded to six
// decimals as compose_place_into writes it, its sign changed where
// `negate`; null otherwise, and for the rare tie rounded to even.
//
// The plain way writes "%f" of the text's nearest double. That double
// lies within 2^-45 of the text (below 256 degrees), and the text at least
// 1e-7 from a rounding midpoint unless its seventh decimal is 5: the text's
// own six digits, rounded by its seventh, are then the double's. Where the
// seventh is 5 the text is the midpoint, and the double rounds up where it
// lies above it: the sign of the fused value * 1e7 - text, which is exact.
// The bound holds the same way: 90 and 180 are doubles.
[[gnu::always_inline]] inline char* quick_rounded_degrees(char* into, std::string_view text, std::uint64_t bound,
                                                          bool negate) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    Degrees degrees;
    degrees.exact = true;
    if (p < end && (*p == '+' || *p == '-')) degrees.negative = *p++ == '-';
    const auto size = static_cast<std::size_t>(end - p);
    if (size < 9 || size > 11) return nullptr;
    const std::size_t integer_digits = size - 8;
    std::uint64_t whole = 0;
    for (std::size_t i = 0; i < integer_digits; ++i) {
        const unsigned digit = p[i] - unsigned{'0'};
        if (digit > 9) return nullptr;
        whole = whole * 10 + digit;
    }
    const unsigned char* const point = p + integer_digits;
    std::uint64_t decimals = 0;
    const unsigned seventh = point[7] - unsigned{'0'};
    if (*point != '.' || !six_digits(point + 1, decimals) || seventh > 9) return nullptr;
    const std::uint64_t millionths = whole * 1'000'000 + decimals;
    const std::uint64_t tenths = millionths * 10 + seventh;
    if (tenths > bound * 10) return nullptr;
    degrees.millionths = millionths;
    if (seventh > 5) {
        ++degrees.millionths;
    } else if (seventh == 5) {
        const double value = static_cast<double>(tenths) / 1e7;
        const double above = std::fma(value, 1e7, -static_cast<double>(tenths));
        if (above == 0) return nullptr;
        if (above > 0) ++degrees.millionths;
    }
    std::memcpy(into, ", ", 2);
    return place_detail::fixed6_exact(into + 2, degrees, negate);
}

}  // namespace

char* place_detail::quick_table_place_line(char* into, std::string_view name, std::string_view latitude,
                                           std::string_view east_longitude, const PlaceFormat& format, bool utf8_name) {
    if (format.document != Document::lines) return nullptr;
    if ((into = quick_name(into, name, format, utf8_name)) == nullptr ||
        (into = quick_rounded_degrees(into, latitude, 90'000'000, false)) == nullptr ||
        (into = quick_rounded_degrees(into, east_longitude, 180'000'000, true)) == nullptr)
        return nullptr;
    *into++ = '\n';
    return into;
}

char* place_detail::quick_place_line(char* into, std::string_view name, std::string_view latitude,
                                     std::string_view east_longitude, const PlaceFormat& format) {
    if (format.document != Document::lines) return nullptr;
    if ((into = quick_name(into, name, format, true)) == nullptr ||
        (into = quick_degrees(into, latitude, 90'000'000, false)) == nullptr ||
        (into = quick_degrees(into, east_longitude, 180'000'000, true)) == nullptr)
        return nullptr;
    *into++ = '\n';
    return into;
}

char* compose_place_into(char* into, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                         const Degrees& east_longitude, const PlaceFormat& format, std::size_t& replaced,
                         const PlaceCodes& codes) {
    if (format.document != Document::lines) {
        replaced = 0;
        return compose_document_place(into, name, encoding, latitude, east_longitude, format, codes);
    }
    into = put_name(into, name, encoding, format, replaced);
    char* const limit = into + 2 * FIXED6_MOST + 5;
    for (const auto& [degrees, negate] : {std::pair{&latitude, false}, std::pair{&east_longitude, true}}) {
        *into++ = ',';
        *into++ = ' ';
        if (degrees->exact)
            into = place_detail::fixed6_exact(into, *degrees, negate);
        else
            into = place_detail::fixed6_plain(into, limit, negate ? -value_of(*degrees) : value_of(*degrees));
    }
    *into++ = '\n';
    return into;
}

std::size_t compose_place(std::string& line, std::string_view name, TextEncoding encoding, const Degrees& latitude,
                          const Degrees& east_longitude, const PlaceFormat& format, const PlaceCodes& codes) {
    std::size_t replaced = 0;
    char held[4096];
    const std::size_t bound = place_bound(name, codes, format);
    std::string large(bound <= sizeof held ? 0 : bound, '\0');
    char* const start = bound <= sizeof held ? held : large.data();
    char* const end = compose_place_into(start, name, encoding, latitude, east_longitude, format, replaced, codes);
    line.append(start, static_cast<std::size_t>(end - start));
    return replaced;
}

std::string document_start(const PlaceFormat& format) {
    switch (format.document) {
    case Document::lines: break;
    case Document::csv: return "name,latitude,longitude\r\n";
    case Document::geojson: return "{\"type\":\"FeatureCollection\",\"features\":[\n";
    }
    return "";
}

std::string document_end(const PlaceFormat& format) {
    if (format.document != Document::geojson) return "";
    return format.features == 0 ? "]}\n" : "\n]}\n";
}

int write_bytes(std::FILE* out, const char* bytes, std::size_t size) {
    errno = 0;
    // The bytes go straight to the stream's descriptor, after what the
    // stream holds. Through the stream, the C library would first copy them
    // into its buffer. A stream with no descriptor (in memory) takes them
    // as it takes a line.
    const int descriptor = fileno(out);
    if (descriptor < 0) {
        if (std::fwrite(bytes, 1, size, out) != size) return errno != 0 ? errno : EIO;
        return 0;
    }
    if (const int error = flush_output(out); error != 0) return error;
    while (size > 0) {
        const ssize_t wrote = ::write(descriptor, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 && errno != 0 ? errno : EIO;
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

int flush_output(std::FILE* out) {
    errno = 0;
    if (std::fflush(out) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

int write_line(std::FILE* out, const std::string& line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) return errno != 0 ? errno : EIO;
    return 0;
}

}  // namespace placelist
