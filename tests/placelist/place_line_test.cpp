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
