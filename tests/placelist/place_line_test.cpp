// The place line: its numbers as "%f" writes them, names in each
// encoding, and the control-character rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "census/census_record.h"
#include "census/gazetteer.h"
#include "census/tiger_table.h"
#include "compressed_fixture.h"
#include "dbase_fixture.h"
#include "dem_fixture.h"
#include "gazetteer_fixture.h"
#include "message_text.h"
#include "place/place_line.h"
#include "placelist_tests.h"

using testing_support::find_on_path;
using testing_support::first_difference;
using testing_support::read_file;
using namespace placelist_tests;

// control_character_at, eight bytes at a time, finds what a byte at a time
// finds: the first C0 control or DEL, or C1 control of the name's
// encoding, at every place in names of every length.
TEST(PlaceLine, ControlCharactersFoundAsByTheirRule) {
    using placelist::TextEncoding;
    std::mt19937 random(9);
    const unsigned char kinds[] = {'a', ' ', '~', 0x7F, 0x00, 0x1F, 0x20, 0x0A, 0x80, 0xC3, 0xB1, 0xFF,
                                   0x09, 0x1B, 0xC2, 0x85, 0x9D, 0x81, 0xA0, 0x9F};
    for (int round = 0; round < 30000; ++round) {
        std::string name(random() % 40, 'n');
        for (char& c : name)
            if (random() % 6 == 0) c = static_cast<char>(kinds[random() % sizeof kinds]);
        for (const TextEncoding encoding : {TextEncoding::latin1, TextEncoding::utf8, TextEncoding::windows1252}) {
            const bool utf8 = encoding == TextEncoding::utf8 && common::valid_utf8(name);
            const bool latin1 = encoding == TextEncoding::latin1 || (encoding == TextEncoding::utf8 && !utf8);
            std::size_t plain = std::string::npos, plain_length = 0;
            for (std::size_t i = 0; i < name.size() && plain == std::string::npos; ++i) {
                const auto c = static_cast<unsigned char>(name[i]);
                const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
                if (c < 0x20 || c == 0x7F || (latin1 && c >= 0x80 && c <= 0x9F) ||
                    (encoding == TextEncoding::windows1252 && (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D))) {
                    plain = i;
                    plain_length = 1;
                } else if (utf8 && c == 0xC2 && next >= 0x80 && next <= 0x9F) {
                    plain = i;
                    plain_length = 2;
                }
            }
            std::size_t length = 0;
            ASSERT_EQ(placelist::control_character_at(name, encoding, length), plain) << round;
            if (plain != std::string::npos) {
                ASSERT_EQ(length, plain_length) << round;
            }
        }
    }
}

// ---- The parts.

// The exact millionths of a plain decimal give what the general
// conversions give: the value strtod gives, "%f" of it, and the bounds.
TEST(PlaceLine, ExactDegreesAreThoseOfTheGeneralConversions) {
    std::vector<std::string> texts = {"0", "-0", "0.000000", "-0.000000", "+0.0", "40.223749", "-74.764001", "+38.9938685",
                                      "-087.3490853", "90", "90.000000", "90.000001", "-90.000001", "180.000000", "-180.000001",
                                      ".5", "5.", "-.000001", "000000000012.5", "999999999.999999", "1000000000.5",
                                      "  18.180555", "-66.749961   ", "1e2", "1.5E+01", "123456789012345678901234567890"};
    std::mt19937_64 random(23);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t millionths = random() % (i % 3 == 0 ? 200'000'000 : 1'000'000'000'000'000ULL);
        char text[64];
        const int decimals = static_cast<int>(random() % 8);
        std::uint64_t scale = 1;
        for (int k = 0; k < decimals; ++k) scale *= 10;
        std::snprintf(text, sizeof text, "%s%llu.%0*llu", random() % 2 ? "-" : "", static_cast<unsigned long long>(millionths / scale),
                      decimals, static_cast<unsigned long long>(millionths % scale));
        texts.emplace_back(decimals == 0 ? std::string(text, std::strlen(text) - 1) : text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        placelist::Degrees degrees;
        double plain = 0;
        const bool read = placelist::read_degrees(text, degrees);
        ASSERT_EQ(read, placelist::place_detail::read_degrees_plain(text, plain));
        if (!read) continue;
        const double value = placelist::value_of(degrees);
        ASSERT_EQ(std::memcmp(&value, &plain, sizeof value), 0) << value << " " << plain;  // -0 included
        for (const bool negate : {false, true}) {
            char exact[400], general[400];
            char* exact_end = degrees.exact ? placelist::place_detail::fixed6_exact(exact, degrees, negate) : exact;
            char* general_end = placelist::place_detail::fixed6_plain(general, general + sizeof general, negate ? -plain : plain);
            if (degrees.exact) {
                ASSERT_EQ(std::string(exact, exact_end), std::string(general, general_end));
            }
        }
        const placelist::Degrees zero = [] {
            placelist::Degrees d;
            placelist::read_degrees("0", d);
            return d;
        }();
        ASSERT_EQ(placelist::on_the_earth(degrees, zero), placelist::on_the_earth(plain, 0));
        ASSERT_EQ(placelist::on_the_earth(zero, degrees), placelist::on_the_earth(0, plain));
    }
}

// Names turned from their file's encoding into the output's.
TEST(PlaceLine, NamesInEachEncoding) {
    using placelist::TextEncoding;
    struct Case {
        const char* name;
        std::string text;
        TextEncoding encoding;
        std::string latin1, utf8;
        std::size_t replaced;
    };
    const Case cases[] = {
        {"ASCII", "Trenton", TextEncoding::utf8, "Trenton", "Trenton", 0},
        {"Latin-1", "A\361asco", TextEncoding::latin1, "A\361asco", "A\303\261asco", 0},
        {"UTF-8", "A\303\261asco", TextEncoding::utf8, "A\361asco", "A\303\261asco", 0},
        {"UTF-8 that is not valid: read as Latin-1", "A\361asco", TextEncoding::utf8, "A\361asco", "A\303\261asco", 0},
        {"an overlong form is not valid UTF-8", "A\xc0\xb1", TextEncoding::utf8, "A\xc0\xb1", "A\xc3\x80\xc2\xb1", 0},
        {"beyond Latin-1", "\312\273Aiea \xe2\x80\x93 \xf0\x9f\x8c\x8b", TextEncoding::utf8, "?Aiea ? ?",
         "\312\273Aiea \xe2\x80\x93 \xf0\x9f\x8c\x8b", 3},
        {"Windows-1252", "Sainte\x96Marie \xe9", TextEncoding::windows1252, "Sainte?Marie \xe9", "Sainte\xe2\x80\x93Marie \xc3\xa9", 1},
        {"Windows-1252's undefined bytes", "\x81", TextEncoding::windows1252, "\x81", "\xc2\x81", 0},
    };
    placelist::Degrees zero;
    placelist::read_degrees("0", zero);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool utf8 : {false, true}) {
            placelist::PlaceFormat format;
            format.utf8 = utf8;
            std::string line;
            const std::size_t replaced = placelist::compose_place(line, c.text, c.encoding, zero, zero, format);
            EXPECT_EQ(line, (utf8 ? c.utf8 : c.latin1) + ", 0.000000, -0.000000\n");
            EXPECT_EQ(replaced, utf8 ? 0 : c.replaced);
        }
    }
}

namespace {

// A TIGER/Line field as the table's plain way takes it: the blanks and
// NULs after it, and the blanks before it, are no part of it.
std::string_view table_field(std::string_view field) {
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.remove_suffix(1);
    return placelist::trim_blanks(field);
}

// The plain way's line of a table's record, or "" where it gives none.
std::string plain_table_line(std::string_view name, std::string_view latitude, std::string_view longitude,
                             placelist::TextEncoding encoding, const placelist::PlaceFormat& format) {
    const std::string_view trimmed = table_field(name);
    placelist::Degrees lat, lon;
    if (trimmed.empty() || placelist::control_character_at(trimmed, encoding) != std::string_view::npos ||
        !placelist::read_degrees(table_field(latitude), lat) || !placelist::read_degrees(table_field(longitude), lon) ||
        !placelist::on_the_earth(lon, lat))
        return "";
    std::string line;
    placelist::compose_place(line, trimmed, encoding, lat, lon, format);
    return line;
}

std::string quick_table_line(std::string_view name, std::string_view latitude, std::string_view longitude, bool utf8_name,
                             const placelist::PlaceFormat& format, bool& quick) {
    std::vector<char> room(placelist::place_line_bound(name.size()) + 64);
    char* const end = placelist::place_detail::quick_table_place_line(room.data(), name, latitude, longitude, format, utf8_name);
    quick = end != nullptr;
    return quick ? std::string(room.data(), end) : "";
}

}  // namespace

// A TIGER/Line point of seven decimals, rounded to six from its own
// digits, is "%f" of its nearest double: over every tie of a seventh
// decimal 5 near the bounds and random points of every magnitude, either
// sign, leading zeros or none. A tie that is a double itself (0.0078125,
// 1/128) is left to the plain way, which rounds it to even.
TEST(PlaceLine, QuickTablePointsRoundAsTheirDoubles) {
    std::vector<std::string> texts = {"+0.0000005", "-0.0000005", "+0.0000004", "-0.0000004", "+0.0000006", "-000.0000000",
                                      "+00.0000000", "+89.9999995", "+89.9999996", "+90.0000000", "+90.0000001", "-90.0000004",
                                      "+179.9999995", "-179.9999996", "-180.0000000", "-180.0000001", "+0.0078125", "+1.5078125",
                                      "-2.9921875", "+099.9999995", "+9.9999995", "+40.2236045", "-074.7640055"};
    std::mt19937_64 random(41);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t tenths = random() % 1'810'000'000;
        const std::uint64_t tied = i % 4 == 0 ? tenths / 10 * 10 + 5 : tenths;
        char text[40];
        const int width = static_cast<int>(random() % 3) + 1;
        std::snprintf(text, sizeof text, "%s%0*llu.%07llu", random() % 3 == 0 ? "" : random() % 2 ? "-" : "+", width,
                      static_cast<unsigned long long>(tied / 10'000'000), static_cast<unsigned long long>(tied % 10'000'000));
        texts.emplace_back(text);
    }
    placelist::PlaceFormat format;
    std::size_t quick_count = 0, ties_left = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const bool as_longitude : {false, true}) {
            const std::string latitude = as_longitude ? "+40.0000000" : text, longitude = as_longitude ? text : "-074.0000000";
            bool quick = false;
            const std::string line = quick_table_line("Place", latitude, longitude, true, format, quick);
            const std::string plain = plain_table_line("Place", latitude, longitude, placelist::TextEncoding::utf8, format);
            if (!quick) {
                // Left to the plain way: past the bounds, or a tie on a double.
                ties_left += !plain.empty();
                ASSERT_TRUE(plain.empty() || text.back() == '5');
                continue;
            }
            ++quick_count;
            ASSERT_EQ(line, plain);
        }
    }
    EXPECT_GE(quick_count, texts.size());
    // 0.0078125, 1.5078125, 2.9921875, and the few random ones of 64 in a
    // million fractions.
    EXPECT_GE(ties_left, 3u);
    EXPECT_LE(ties_left, 40u);
}

// The fast path of a table's record gives the plain way's line, or leaves
// the record to it: over every pairing of names and points of the forms
// the Census Bureau writes and of those next to them (signs, blanks,
// leading zeros, fewer and more decimals, NUL padding, damaged digits), in
// each encoding a table's names may be in and both output encodings.
TEST(PlaceLine, QuickTablePlaceLineIsThePlainOne) {
    using placelist::TextEncoding;
    const std::string pad(100, ' ');
    const std::vector<std::string> names = {
        "Trenton" + pad.substr(7), "A\303\261asco" + pad.substr(7), "Winston-Salem (balance)", std::string(100, 'n'),
        "  Ada  ", std::string(7, 'n') + "\303\261", "\303\221",
        pad, "", "A\361asco", "Caf\x92", "\312\273Aiea", std::string("Ada\0\0\0", 6), "a\nb", "esc\x1b[2J", "nel\302\205",
        "del\x7f", "\xc0\xb1"};
    const std::vector<std::string> latitudes = {
        "+40.2236049", "+40.2236045", "-40.2236045", "+90.0000000", "-89.9999996", "+0.0000005", "-0.0000004", "40.2236049",
        " +40.2236049", "+040.2236049", "+4.2236049 ",
        "+90.0000001", "+40.223604", "+40.22360490", "+4O.2236049", "+40,2236049", std::string("+40.2236049\0", 12), "", "+",
        "+.2236049", "+1234.0000000", "++40.2236049", "+0.0078125", "-1e1", "+40.2236049 x", "+ 40.2236049"};
    const std::vector<std::string> longitudes = {
        "-074.7640052", "-074.7640055", "+074.7640055", "-180.0000000", "+179.9999995", "-74.7640052", "-0.0000001",
        " -074.7640052", "-074.7640052 ",
        "-180.0000001", "-0074.764005", "-074.764005", "-074.76400520", "-074.7640O52", "-0.0078125", "-074.7640052-", ""};
    std::size_t quick_count = 0;
    for (const TextEncoding encoding : {TextEncoding::utf8, TextEncoding::latin1, TextEncoding::windows1252})
        for (const bool utf8 : {false, true}) {
            placelist::PlaceFormat format;
            format.utf8 = utf8;
            for (const std::string& name : names)
                for (const std::string& latitude : latitudes)
                    for (const std::string& longitude : longitudes) {
                        bool quick = false;
                        const std::string line =
                            quick_table_line(name, latitude, longitude, encoding == TextEncoding::utf8, format, quick);
                        if (!quick) continue;
                        ++quick_count;
                        ASSERT_EQ(line, plain_table_line(name, latitude, longitude, encoding, format))
                            << name << "|" << latitude << "|" << longitude;
                    }
        }
    // The forms the Census Bureau writes all take it: the first 7 names
    // with UTF-8 names (4 of them ASCII, in every encoding), the first 11
    // latitudes and 9 longitudes, in either output encoding.
    EXPECT_GE(quick_count, (7u + 4 + 4) * 11 * 9 * 2);
}
