#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "dem_reader.h"
#include "process.h"

using namespace demtile;
using fixtures::DemForm;
using fixtures::DemOptions;
using fixtures::HeaderLayout;

namespace {

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

struct Converted {
    DemHeader header;
    int complete = 0;
    GridPointer grid;
};

Converted convert(const std::string& dem) {
    Converted result;
    DemReader reader;
    open_reader(reader, bytes(dem), dem.size());
    result.header = read_header_bounds(reader);
    result.grid = make_grid();
    result.complete = read_profiles(reader, *result.grid, nullptr);
    return result;
}

// Elevations with voids, negatives and every field width a DEM uses.
int test_elevation(int profile, int point) {
    if ((profile * 31 + point * 17) % 997 == 0) return -32767;
    return (profile * 7 + point * 13) % 12000 - 500;
}

// The number of cells that do not hold test_elevation: profile p in column
// 1200 - p, its point r in row r.
int wrong_cells(const ElevationGrid& grid) {
    int wrong = 0;
    for (int profile = 0; profile < PROFILE_POINTS; ++profile)
        for (int point = 0; point < PROFILE_POINTS; ++point)
            if (cell(grid, point, 1200 - profile) != test_elevation(profile, point)) ++wrong;
    return wrong;
}

std::vector<Token> all_tokens(const std::string& text, bool char_at_a_time) {
    DemReader reader;
    open_reader(reader, bytes(text), text.size());
    std::vector<Token> tokens;
    for (;;) {
        Token token = char_at_a_time ? scan_token(reader) : next_token(reader);
        if (!token.present) return tokens;
        tokens.push_back(token);
    }
}

// What the tokens convert to: the number, or "-" for a token without one.
std::string describe(const std::vector<Token>& tokens) {
    std::string text;
    for (const Token& token : tokens) text += (token.has_number ? std::to_string(token.number) : "-") + " ";
    return text;
}

using token_detail::Instructions;
const Instructions ALL_INSTRUCTIONS[] = {Instructions::baseline, Instructions::avx2, Instructions::avx512};

// The values the profile reader takes from the tokens of `text` (0 for a
// token without a number), asked for `step` tokens at a time, with each
// instruction set this processor has; "" where they differ.
std::string token_values(const std::string& text, std::size_t step) {
    std::string first;
    for (Instructions instructions : ALL_INSTRUCTIONS) {
        if (!token_detail::available(instructions)) continue;
        DemReader reader;
        open_reader(reader, bytes(text), text.size());
        std::vector<std::int32_t> values(step);
        std::string described;
        for (std::size_t read = step; read == step;) {
            read = token_detail::read_token_values(reader, values.data(), step, instructions);
            for (std::size_t i = 0; i < read; ++i) described += std::to_string(values[i]) + " ";
        }
        if (instructions == Instructions::baseline)
            first = described;
        else if (described != first)
            return "";
    }
    return first;
}

// describe() as the profile reader sees it: 0 for a token without a number.
std::string as_values(const std::vector<Token>& tokens) {
    std::string text;
    for (const Token& token : tokens) text += std::to_string(token.has_number ? token.number : 0) + " ";
    return text;
}

}  // namespace

TEST(DemHeader, CornerFieldsGiveTheBoundsInDegrees) {
    struct Case {
        const char* name;
        char exponent;
        int exponent_digits;
    };
    for (const Case& c : {Case{"D", 'D', 2}, Case{"small d", 'd', 2}, Case{"E", 'E', 2}, Case{"small e", 'e', 2},
                          Case{"three-digit D", 'D', 3}, Case{"three-digit E", 'E', 3}}) {
        DemOptions options;
        options.exponent = c.exponent;
        options.exponent_digits = c.exponent_digits;
        Converted dem = convert(fixtures::make_dem(options, test_elevation));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dem.header.fault, HeaderFault::none);
        EXPECT_EQ(dem.header.bounds.max_west, 78);
        EXPECT_EQ(dem.header.bounds.min_north, 34);
        EXPECT_EQ(dem.header.bounds.min_west, 77);
        EXPECT_EQ(dem.header.bounds.max_north, 35);
    }
}

TEST(DemHeader, FieldsAreReadByPositionSkippingTheirFirstTwoCharacters) {
    std::string dem = fixtures::make_dem({}, test_elevation);
    dem.replace(546, 24, "XY-0.280800000000000D+06");  // south-west x
    dem.replace(570, 24, "  0.1224d+06            ");  // south-west y
    dem.replace(642, 24, "  -277200               ");  // north-east x, no exponent
    dem.replace(666, 24, "  0.1260000000000E+0006 ");  // north-east y
    Converted result = convert(dem);
    EXPECT_EQ(result.header.fault, HeaderFault::none);
    EXPECT_EQ(result.header.bounds.max_west, 78);
    EXPECT_EQ(result.header.bounds.min_north, 34);
    EXPECT_EQ(result.header.bounds.min_west, 77);
    EXPECT_EQ(result.header.bounds.max_north, 35);
}

TEST(DemHeader, ZeroLongitudeGivesNegativeZeroWest) {
    DemOptions options;
    options.south_west_x = 0;
    options.south_west_y = 51 * 3600;
    Converted dem = convert(fixtures::make_dem(options, test_elevation));
    EXPECT_EQ(dem.header.bounds.max_west, 0);
    EXPECT_TRUE(std::signbit(dem.header.bounds.max_west));
    EXPECT_EQ(dem.header.bounds.min_west, -1);
}

// Every layout real DEMs come in converts to the same grid: the profiles are
// read from the first type B record wherever it starts.
TEST(DemProfiles, EveryRecordLayoutFillsTheSameGrid) {
    struct Case {
        const char* name;
        DemForm form;
        HeaderLayout layout;
        bool strip;
        bool crlf;
        std::size_t a_length;
        std::uint64_t profile_start;
    };
    const Case cases[] = {
        {"fixed, legacy header", DemForm::fixed_length, HeaderLayout::legacy, false, false, 1024, 1024},
        {"fixed, current header", DemForm::fixed_length, HeaderLayout::current, false, false, 1024, 1024},
        {"lines of 1024, current header", DemForm::line_delimited, HeaderLayout::current, false, false, 1024, 1025},
        {"stripped lines, legacy header", DemForm::line_delimited, HeaderLayout::legacy, true, false, 1024, 865},
        {"stripped lines, current header", DemForm::line_delimited, HeaderLayout::current, true, false, 1024, 918},
        {"A record of 917", DemForm::line_delimited, HeaderLayout::current, false, false, 917, 918},
        {"A record of 1020", DemForm::line_delimited, HeaderLayout::current, false, false, 1020, 1021},
        {"CR LF lines", DemForm::line_delimited, HeaderLayout::current, false, true, 1024, 1026},
        {"stripped CR LF lines", DemForm::line_delimited, HeaderLayout::legacy, true, true, 1024, 866},
    };
    for (const Case& c : cases) {
        DemOptions options;
        options.form = c.form;
        options.layout = c.layout;
        options.strip_trailing_blanks = c.strip;
        options.crlf = c.crlf;
        options.a_record_length = c.a_length;
        Converted dem = convert(fixtures::make_dem(options, test_elevation));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dem.header.fault, HeaderFault::none);
        EXPECT_EQ(dem.header.profile_start, c.profile_start);
        EXPECT_EQ(dem.complete, PROFILE_POINTS);
        EXPECT_EQ(wrong_cells(*dem.grid), 0);
    }
}

TEST(DemProfiles, WithoutTheRecordMarkProfilesAreReadFromOffset870) {
    DemOptions options;
    options.free_format_profile_headers = true;
    Converted dem = convert(fixtures::make_dem(options, test_elevation));
    EXPECT_EQ(dem.header.profile_start, LEGACY_PROFILE_OFFSET);
    EXPECT_EQ(dem.complete, PROFILE_POINTS);
    EXPECT_EQ(wrong_cells(*dem.grid), 0);

    // Offset 870 exactly, whatever stands there: a token that begins at 868
    // loses its first two characters.
    std::string dem_text = fixtures::make_dem(options, test_elevation);
    dem_text.replace(864, 8, "    9912");
    Converted cut = convert(dem_text);
    EXPECT_EQ(cut.header.profile_start, LEGACY_PROFILE_OFFSET);
    EXPECT_NE(wrong_cells(*cut.grid), 0);  // "12" is taken for a profile header token
}

TEST(DemProfiles, HookSeesEveryColumnFromWestToEast) {
    std::string dem = fixtures::make_dem({}, test_elevation);
    DemReader reader;
    open_reader(reader, bytes(dem), dem.size());
    read_header_bounds(reader);
    auto grid = make_grid();
    std::vector<int> columns;
    read_profiles(reader, *grid, [&](int column) { columns.push_back(column); });
    ASSERT_EQ(columns.size(), 1201u);
    for (int i = 0; i < 1201; ++i) EXPECT_EQ(columns[static_cast<std::size_t>(i)], 1200 - i);
}

TEST(DemProfiles, ShortDemsCountTheProfilesTheyCompleted) {
    DemOptions fewer;
    fewer.profiles = 1000;
    Converted dem = convert(fixtures::make_dem(fewer, test_elevation));
    EXPECT_EQ(dem.complete, 1000);
    EXPECT_EQ(cell(*dem.grid, 0, 201), test_elevation(999, 0));
    EXPECT_EQ(cell(*dem.grid, 0, 200), 0);  // never filled

    const std::string whole = fixtures::make_dem({}, test_elevation);
    struct Case {
        std::size_t length;
        int complete;
    };
    // 8 records of 1024 bytes a profile in the fixed-length form.
    for (Case c : {Case{0, 0}, Case{1100, 0}, Case{1024 + 8192 * 300 + 100, 300},
                   Case{whole.size() - 1024, 1200}, Case{whole.size() - 400, 1201}}) {
        SCOPED_TRACE(c.length);
        Converted cut = convert(whole.substr(0, c.length));
        if (c.length < 700) {
            EXPECT_EQ(cut.header.fault, HeaderFault::corner_not_number);
        } else {
            EXPECT_EQ(cut.complete, c.complete);
        }
    }
}

TEST(DemProfiles, RecordMarksOfLaterProfiles) {
    struct Case {
        std::string text;
        std::int64_t offset;
        int profile;
    };
    const Case cases[] = {
        {"ab     1   601  1201     1", 102, 600},
        {"     1  1201  1201     1", 100, 1200},
        {"     1     2  1201     1 ", 100, 1},
        {"     1     1  1201     1", -1, 0},           // the first profile
        {"     1  1202  1201     1", -1, 0},           // no such column
        {"     1  60 1  1201     1", -1, 0},           // not right-justified
        {"     1   6x1  1201     1", -1, 0},
        {"     2   601  1201     1", -1, 0},           // another row
        {"     1   601  1200     1", -1, 0},           // another count
        {"  1201     1     1   601  1201     1", 112, 600},  // the first one that fits
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProfileMark mark = find_profile_mark(bytes(c.text), c.text.size(), 100);
        EXPECT_EQ(mark.offset, c.offset);
        if (c.offset >= 0) {
            EXPECT_EQ(mark.profile, c.profile);
        }
    }
}

// Reading shares of the profiles on threads of their own gives what one
// reading from start to end gives, whether or not the records they start
// from are where the profiles before them end.
TEST(DemProfiles, SharedReadingGivesWhatOneReadingGives) {
    const std::string dem = fixtures::make_dem({}, test_elevation);
    DemOptions fewer;
    fewer.profiles = 1000;
    DemOptions lines;
    lines.form = DemForm::line_delimited;
    lines.crlf = true;
    const std::size_t profile_records = 8 * 1024;  // fixed-length form
    auto changed_in = [](std::string text, std::size_t at, std::size_t length, const std::string& by) {
        text.replace(at, length, by);
        return text;
    };
    auto changed = [&](std::size_t at, std::size_t length, const std::string& by) {
        return changed_in(dem, at, length, by);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"whole", dem},
        {"fewer profiles", fixtures::make_dem(fewer, test_elevation)},
        {"line-delimited", fixtures::make_dem(lines, test_elevation)},
        // an elevation more in profile 100: every later record stands one token late
        {"a token more", changed(1024 + 100 * profile_records + 2000, 6, "  12 3")},
        {"a token less", changed(1024 + 100 * profile_records + 2000, 6, "      ")},
        {"a token more after the middle", changed(1024 + 900 * profile_records + 2000, 6, "  12 3")},
        {"ends after the middle", dem.substr(0, 1024 + 1000 * profile_records + 3000)},
        {"ends early", dem.substr(0, 1024 + 200 * profile_records + 3000)},
        {"a column number wrong", changed(1024 + 601 * profile_records + 6, 6, "   999")},
        {"column numbers wrong", changed_in(changed(1024 + 301 * profile_records + 6, 6, "   999"),
                                            1024 + 902 * profile_records + 6, 6, "  1500")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // one reading: a stream, by one reader
        testing_support::TempDir dir;
        const std::string path = dir / "dem";
        fixtures::write_file(path, c.text);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        DemReader reader;
        open_reader(reader, file);
        read_header_bounds(reader);
        GridPointer once = make_grid();
        const int complete = read_profiles(reader, *once, nullptr, 1);
        std::fclose(file);

        for (int readers : {2, 3, 4, 7, MOST_READERS}) {
            SCOPED_TRACE(readers);
            // in memory, and from the file
            open_reader(reader, bytes(c.text), c.text.size());
            read_header_bounds(reader);
            GridPointer in_memory = make_grid();
            EXPECT_EQ(read_profiles(reader, *in_memory, nullptr, readers), complete);
            EXPECT_EQ(std::memcmp(in_memory.get(), once.get(), sizeof(ElevationGrid)), 0);

            file = std::fopen(path.c_str(), "rb");
            open_reader(reader, file);
            read_header_bounds(reader);
            GridPointer shared = make_grid();
            std::vector<int> columns;
            EXPECT_EQ(read_profiles(reader, *shared, [&](int column) { columns.push_back(column); }, readers),
                      complete);
            std::fclose(file);
            EXPECT_EQ(reader.read_error, 0);
            EXPECT_EQ(std::memcmp(shared.get(), once.get(), sizeof(ElevationGrid)), 0);
            ASSERT_EQ(columns.size(), static_cast<std::size_t>(std::min(complete + 1, PROFILE_POINTS)));
            for (std::size_t i = 0; i < columns.size(); ++i) EXPECT_EQ(columns[i], 1200 - static_cast<int>(i));
        }
    }
}

TEST(DemHeader, NonDemsAndNonGeographicDemsAreRefused) {
    Converted text = convert(std::string(2000, 'x'));
    EXPECT_EQ(text.header.fault, HeaderFault::corner_not_number);
    EXPECT_STREQ(text.header.bad_field, "south-west corner longitude");

    std::string dem = fixtures::make_dem({}, test_elevation);
    dem.replace(666, 24, std::string(24, ' '));
    Converted blank_corner = convert(dem);
    EXPECT_EQ(blank_corner.header.fault, HeaderFault::corner_not_number);
    EXPECT_STREQ(blank_corner.header.bad_field, "north-east corner latitude");

    struct Case {
        const char* field;
        HeaderFault fault;
        long code;
    };
    for (Case c : {Case{"     0", HeaderFault::none, 0}, Case{"      ", HeaderFault::none, 0},
                   Case{"   abc", HeaderFault::none, 0}, Case{"     1", HeaderFault::not_geographic, 1},
                   Case{"     2", HeaderFault::not_geographic, 2}}) {
        DemOptions options;
        options.reference_system = c.field;
        Converted result = convert(fixtures::make_dem(options, test_elevation));
        SCOPED_TRACE(c.field);
        EXPECT_EQ(result.header.fault, c.fault);
        EXPECT_EQ(result.header.reference_system, c.code);
    }
}

TEST(DemTokens, SeparatorsSignsAndConversions) {
    struct Case {
        std::string text;
        std::string numbers;
    };
    const Case cases[] = {
        {"  12 -5\t7\r\n8\v9\f10\n", "12 -5 7 8 9 10 "},
        {"123-32767 -32767-32767", "123 -32767 -32767 -32767 "},
        {"   12\r\n   34\r\n", "12 34 "},
        {"123.0 +5 - abc 12a34 .5", "123 5 - - 12 - "},
        {"1.5E-03 0.1D+06-0.2", "1 0 0 "},
        {"--5 +-5 5-", "- - 5 - "},
        {"2147483647 -2147483648 2147483648 -2147483649", "2147483647 -2147483648 - - "},
        {"99999999999999999999 0000000000000000000000000123", "- 123 "},
        {std::string("1\0" "2 3", 5), "1 3 "},
        {std::string(100, 'x') + " 5", "- 5 "},
        {std::string(70, '7') + " 5", "- 5 "},
        {"", ""},
        {"  \n\t ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(all_tokens(c.text, true)), c.numbers);
        // The same tokens at every place in a block, with more to follow.
        for (int lead = 0; lead < 70; ++lead) {
            std::string filler;
            for (int i = 0; i < 50; ++i) filler += " 0";
            const std::string text = std::string(static_cast<std::size_t>(lead), ' ') + c.text + filler;
            std::vector<Token> tokens = all_tokens(text, false);
            ASSERT_GE(tokens.size(), 50u);
            EXPECT_EQ(token_values(text, 1000), as_values(tokens)) << "after " << lead << " blanks";
            tokens.resize(tokens.size() - 50);
            EXPECT_EQ(describe(tokens), c.numbers) << "after " << lead << " blanks";
        }
    }
}

TEST(DemTokens, BlockReadingAgreesWithCharacterReadingOnRandomText) {
    std::mt19937 random(12345);
    const std::string alphabet = "      \n\t\r0123456789012345678901234567890123456789-+-+.Dx\0";
    for (int round = 0; round < 3000; ++round) {
        std::string text(static_cast<std::size_t>(random() % 400), ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const std::vector<Token> by_characters = all_tokens(text, true);
        ASSERT_EQ(describe(all_tokens(text, false)), describe(by_characters)) << text;
        // in one piece, and in pieces that end inside blocks
        ASSERT_EQ(token_values(text, 5000), as_values(by_characters)) << text;
        ASSERT_EQ(token_values(text, 1 + random() % 40), as_values(by_characters)) << text;
    }
}

TEST(DemTokens, ProfileReadingAgreesWithCharacterReadingOnDemLikeText) {
    // Six-character fields, touching negatives, line ends, long runs of
    // digits and header reals, long enough for the block reader to run on.
    std::mt19937 random(2024);
    const char* pieces[] = {"   148", "  -148", "-32767", " 12345", "     0", "\n", "\r\n", "  ",
                            "   0.280800000000000D+06", "123456789", "+7", "1-2", "x"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        while (text.size() < 5000) text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(token_values(text, 1 + random() % 1500), as_values(all_tokens(text, true))) << text;
    }
}

TEST(DemTokens, WindowValuesAreTheSameBothWays) {
    if (!has_avx512()) GTEST_SKIP() << "no AVX-512 on this processor";
    std::mt19937_64 random(7);
    const char characters[] = "0123456789012345678901234567890123456789- +\t/:\x80\xff";
    const std::string alphabet(characters, sizeof characters);  // with the closing NUL
    std::vector<std::uint64_t> windows(4099);
    for (int round = 0; round < 50; ++round) {
        for (std::uint64_t& window : windows) {
            window = 0;
            for (int i = 0; i < 8; ++i)
                window |= std::uint64_t{static_cast<unsigned char>(alphabet[random() % alphabet.size()])} << (8 * i);
        }
        std::vector<std::int32_t> wide(windows.size() + 8, 12345);
        token_detail::window_values_avx512(windows.data(), windows.size(), wide.data());
        for (std::size_t i = 0; i < windows.size(); ++i)
            ASSERT_EQ(wide[i], token_detail::window_value(windows[i])) << std::hex << windows[i];
        EXPECT_EQ(wide[windows.size()], 12345);  // nothing written past the last
    }
}

TEST(DemTokens, BlockClassificationIsTheSameBothWays) {
    if (!has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(99);
    const std::string alphabet(" \t\n\v\f\r\x08\x0e\x1f!09/:+-.D\x80\xff\x00x", 22);
    for (int round = 0; round < 20000; ++round) {
        unsigned char block[TOKEN_BLOCK + 8];
        for (unsigned char& c : block) c = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
        token_detail::ByteClasses sse2 = token_detail::classify_block(block);
        token_detail::ByteClasses avx2 = token_detail::classify_block_avx2(block);
        ASSERT_EQ(sse2.spaces, avx2.spaces);
        ASSERT_EQ(sse2.digits, avx2.digits);
        ASSERT_EQ(sse2.signs, avx2.signs);
        ASSERT_EQ(sse2.minus, avx2.minus);
        if (!has_avx512()) continue;
        token_detail::ByteClasses avx512 = token_detail::classify_block_avx512(block);
        ASSERT_EQ(sse2.spaces, avx512.spaces);
        ASSERT_EQ(sse2.digits, avx512.digits);
        ASSERT_EQ(sse2.signs, avx512.signs);
        ASSERT_EQ(sse2.minus, avx512.minus);
    }
}
