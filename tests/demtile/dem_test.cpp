/*
 * Turns generated DEM text into headers, profiles and a grid, and checks each stage against an
 * independent statement of the result. Text is opened as a stream, the header reader takes bounds
 * or a fault from it, and without a fault the profile reader goes on with the same stream and
 * fills a grid, which is compared with the function that made the elevations. The order matters:
 * the header is read first, since that also places the stream at the first profile. The token
 * tests take character-by-character scanning as the reference for the block reader, from memory
 * and from a source of short pieces. The conversion and classification kernels are compared with
 * plain code in turn. Random input comes from fixed seeds, so a failing round comes back on the
 * next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "dem/dem_header.h"
#include "byte_stream.h"
#include "dem/fast_tokens.h"
#include "tile/grid.h"
#include "instruction_sets.h"
#include "dem/profiles.h"
#include "dem/tokens.h"

using namespace demtile;
using fixtures::DemForm;
using fixtures::DemOptions;
using fixtures::HeaderLayout;

namespace {

// The pointer leads into the string's own storage, so the string must stay alive and unchanged for
// as long as a stream reads from it. The cast is needed because the stream takes unsigned bytes.
const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

struct Converted {
    DemHeader header;
    ProfileResult profiles;
    GridPointer grid;
};

Converted convert(const std::string& dem) {
    Converted result;
    common::ByteStream reader;
    open_stream(reader, bytes(dem), dem.size());
    result.header = read_header_bounds(reader);
    result.grid = make_grid();
    // A refused header leaves the profiles as they were initialised and the grid as make_grid left
    // it, so a test must look at header.fault before it draws anything from the other two. The
    // null argument is the column hook, which is not used here.
    if (result.header.fault == HeaderFault::none) result.profiles = read_profiles(reader, *result.grid, nullptr);
    return result;
}

// Elevations with voids, negatives and every field width a DEM uses.
int test_elevation(int profile, int point) {
    // Voids are scattered, not in rows: profile 0, point 0 is one, while profile 1, point 2 gives
    // 31 + 34 = 65 and so the elevation 7 + 26 - 500 = -467. The sum below reaches 24000 at most
    // and wraps at 12000, so other elevations run from -500 to 11499, and only a void needs all
    // six characters of a field.
    if ((profile * 31 + point * 17) % 997 == 0) return -32767;
    return (profile * 7 + point * 13) % 12000 - 500;
}

// The number of cells that do not hold test_elevation: profile p in column
// 1200 - p, its point r in row r.
int wrong_cells(const ElevationGrid& grid) {
    // Counted rather than asserted cell by cell: a grid shifted by one column would otherwise
    // report a large part of its 1201 x 1201 = 1442401 cells one at a time. The row is the first
    // index of cell and the column the second.
    int wrong = 0;
    for (int profile = 0; profile < PROFILE_POINTS; ++profile)
        for (int point = 0; point < PROFILE_POINTS; ++point)
            if (cell(grid, point, profile_column(profile)) != test_elevation(profile, point)) ++wrong;
    return wrong;
}

std::vector<Token> all_tokens(const std::string& text) {
    common::ByteStream reader;
    open_stream(reader, bytes(text), text.size());
    std::vector<Token> tokens;
    for (;;) {
        Token token = scan_token(reader);
        // A token that holds no number is still present and is kept; only the end of the stream
        // gives an absent one. Empty or blank text therefore returns an empty list.
        if (!token.present) return tokens;
        tokens.push_back(token);
    }
}

// What the tokens convert to: the number, or "-" for a token without one.
std::string describe(const std::vector<Token>& tokens) {
    // Each token leaves a blank after it, the last one too, so expected strings must end in a
    // blank: "12 -5" is described as "12 -5 ", and no tokens as "".
    std::string text;
    for (const Token& token : tokens) text += (token.has_number ? std::to_string(token.number) : "-") + " ";
    return text;
}

// describe() as the profile reader sees it: 0 for a token without a number.
std::string as_values(const std::vector<Token>& tokens) {
    // The block reader hands out plain 32-bit values with no mark for a token without a number, so
    // both "x" and "0" read as 0 here. Only describe() tells the two apart.
    std::string text;
    for (const Token& token : tokens) text += std::to_string(token.has_number ? token.number : 0) + " ";
    return text;
}

// A source that hands out `text` in pieces of at most `piece` bytes, as a
// pipe does.
struct Pieces {
    const std::string* text;
    std::size_t at = 0;
    // It must be at least 1: a piece of 0 would hand out no bytes although text is left, just as
    // at the end of the text.
    std::size_t piece;
};
std::size_t read_pieces(void* state, unsigned char* into, std::size_t room, common::ReadFailure&) {
    auto& pieces = *static_cast<Pieces*>(state);
    // The smallest of three bounds: the room offered, the piece, and what is left. With 14 bytes
    // of text, pieces of 3 and room enough, the calls return 3, 3, 3, 3, 2 and then 0, as nothing
    // is left.
    const std::size_t count = std::min({room, pieces.piece, pieces.text->size() - pieces.at});
    std::memcpy(into, pieces.text->data() + pieces.at, count);
    pieces.at += count;
    return count;
}

// The values the block reader takes from the tokens of `text`, asked for
// `step` tokens at a time, with `instructions`, from memory and from a
// source of pieces of `piece` bytes; "" where the two differ.
std::string token_values(const std::string& text, std::size_t step, Instructions instructions, std::size_t piece = 5000) {
    std::string first;
    // Memory goes first, and its values become the reference for the pass from the source. The
    // stream and the Pieces are made anew in each pass, so that both start at the first byte.
    for (bool from_source : {false, true}) {
        common::ByteStream reader;
        Pieces pieces{&text, 0, piece};
        if (from_source)
            open_stream(reader, common::StreamSource{read_pieces, &pieces}, common::LimitRule::hide_past);
        else
            open_stream(reader, bytes(text), text.size());
        std::vector<std::int32_t> values(step);
        std::string described;
        // A read shorter than step ends the loop. Six tokens at a step of 3 take three calls,
        // returning 3, 3 and 0. The step must be at least 1, because with 0 each call would return
        // the full step and the loop would not end.
        for (std::size_t read = step; read == step;) {
            read = read_token_values(reader, values.data(), step, instructions);
            for (std::size_t i = 0; i < read; ++i) described += std::to_string(values[i]) + " ";
        }
        if (!from_source) first = described;
        else if (described != first) return "";
    }
    return first;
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
        EXPECT_EQ(dem.header.fault, HeaderFault::none) << header_fault_text(dem.header);
        // Corner coordinates are arc-seconds with east positive, while the bounds count degrees
        // west: an x of -280800 divided by 3600 is -78, and so 78 west. The south-west corner
        // gives max_west and min_north, the north-east corner min_west and max_north.
        EXPECT_EQ(dem.header.bounds.max_west, 78);
        EXPECT_EQ(dem.header.bounds.min_north, 34);
        EXPECT_EQ(dem.header.bounds.min_west, 77);
        EXPECT_EQ(dem.header.bounds.max_north, 35);
    }
}

TEST(DemHeader, FieldsAreReadByPositionSkippingTheirFirstTwoCharacters) {
    std::string dem = fixtures::make_dem({}, test_elevation);
    // Each replacement is exactly as wide as its 24-character field, so the fields after it keep
    // their offsets. The four values are -280800, 122400, -277200 and 126000 arc-seconds, that is
    // -78, 34, -77 and 35 degrees. The letters XY would spoil the number if the first two
    // characters were not skipped.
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
    // Negative zero compares equal to zero, so the comparison above passes for either, and only
    // the sign bit shows which one it is. The cell runs from longitude 0 to 1 degree east, hence a
    // min_west of -1.
    EXPECT_TRUE(std::signbit(dem.header.bounds.max_west));
    EXPECT_EQ(dem.header.bounds.min_west, -1);
}

// Every header that does not describe a 1-degree, 3-arc-second geographic
// DEM is refused before any profile is read, with what it holds.
TEST(DemHeader, RefusesWhatItCannotConvert) {
    const std::string dem = fixtures::make_dem({}, test_elevation);
    auto changed = [&](std::size_t at, const std::string& by) {
        std::string text = dem;
        // Exactly as many characters are removed as are put in, so each case alters one place and
        // leaves the offsets of the rest of the DEM as they were.
        text.replace(at, by.size(), by);
        return text;
    };
    DemOptions utm;
    utm.reference_system = "     1";
    DemOptions blank_code;
    blank_code.reference_system = "      ";
    DemOptions letters_code;
    letters_code.reference_system = "   abc";
    struct Case {
        const char* name;
        std::string text;
        HeaderFault fault;
        std::string message;  // "" where accepted
    };
    // Blank optional fields pass, and so does a reference code that is not a number, which is why
    // the text of x is refused for its corner and not for its code. Corners and resolution have a
    // tolerance: 0.0001 arc-seconds off is accepted, 3 are not. There the latitudes span (126003 -
    // 122400) / 3600 = 1.000833333 degrees. Codes from 1 to 20 count as real systems that are not
    // converted, while 21 and -1 mean that the text is no DEM at all.
    const Case cases[] = {
        {"text", std::string(2000, 'x'), HeaderFault::corner_not_number,
         "not a USGS DEM: the south-west corner longitude field holds no number"},
        {"blank corner", changed(666, std::string(24, ' ')), HeaderFault::corner_not_number,
         "not a USGS DEM: the north-east corner latitude field holds no number"},
        {"UTM", fixtures::make_dem(utm, test_elevation), HeaderFault::not_geographic,
         "not a geographic DEM: planimetric reference system code 1 (only 0, geographic, is converted)"},
        {"State Plane", changed(156, "     2"), HeaderFault::not_geographic,
         "not a geographic DEM: planimetric reference system code 2 (only 0, geographic, is converted)"},
        {"the last code", changed(156, "    20"), HeaderFault::not_geographic,
         "not a geographic DEM: planimetric reference system code 20 (only 0, geographic, is converted)"},
        {"no code of a DEM", changed(156, "    21"), HeaderFault::no_reference_system,
         "not a USGS DEM: its planimetric reference system code reads 21, which no DEM has (0 to 20)"},
        {"a negative code", changed(156, "    -1"), HeaderFault::no_reference_system,
         "not a USGS DEM: its planimetric reference system code reads -1, which no DEM has (0 to 20)"},
        {"blank code", fixtures::make_dem(blank_code, test_elevation), HeaderFault::none, ""},
        {"letters for a code", fixtures::make_dem(letters_code, test_elevation), HeaderFault::none, ""},
        {"quarter degree", changed(816, "0.750000E+000.750000E+00"), HeaderFault::wrong_resolution,
         "resolution 0.75 x 0.75 arc-seconds; only DEMs of 3 x 3 arc-seconds, or Alaska's 6 and 9 x 3, are converted"},
        {"1 arc-second", changed(816, "0.100000E+010.100000E+01"), HeaderFault::wrong_resolution,
         "resolution 1 x 1 arc-seconds; only DEMs of 3 x 3 arc-seconds, or Alaska's 6 and 9 x 3, are converted"},
        {"GDAL's 3", changed(816, "0.299999E+010.300001E+01"), HeaderFault::none, ""},
        {"blank resolution", changed(816, std::string(36, ' ')), HeaderFault::none, ""},
        {"half a degree across", changed(642, fixtures::format_real(-78 * 3600 + 1800)), HeaderFault::wrong_span,
         "the corners span 0.5 x 1 degrees; only 1-degree DEMs are converted"},
        {"corners a spacing off", changed(666, fixtures::format_real(35 * 3600 + 3)), HeaderFault::wrong_span,
         "the corners span 1 x 1.000833333 degrees; only 1-degree DEMs are converted"},
        {"GDAL's corners", changed(666, fixtures::format_real(35 * 3600 + 0.0001)), HeaderFault::none, ""},
        {"beyond the pole", changed(570, fixtures::format_real(95 * 3600)), HeaderFault::corner_off_earth,
         "not a USGS DEM: the south-west corner latitude, 95 degrees, lies beyond 90 degrees"},
        {"3601 profiles", changed(852, "     1  3601"), HeaderFault::wrong_profiles,
         "3601 profiles; only DEMs of 1201 profiles are converted"},
        {"blank profile count", changed(852, "            "), HeaderFault::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header is read without convert(), as no grid is needed to judge it. An accepted
        // header has an empty fault text, which the cases with an empty message check.
        common::ByteStream reader;
        open_stream(reader, bytes(c.text), c.text.size());
        const DemHeader header = read_header_bounds(reader);
        EXPECT_EQ(header.fault, c.fault);
        EXPECT_EQ(header_fault_text(header), c.message);
    }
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
        // The offset just past the A record and its line end: 1024 characters and LF give 1025,
        // with CR LF 1026, and a record of 917 gives 918. Stripped of trailing blanks, the legacy
        // header ends after 864 characters, hence 865 and 866, and the current one after 917. The
        // fixed-length form has no line ends, so it starts at 1024 itself.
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
        EXPECT_EQ(dem.profiles.fault, ProfileFault::none);
        EXPECT_EQ(dem.profiles.complete, PROFILE_POINTS);
        EXPECT_EQ(wrong_cells(*dem.grid), 0);
    }
}

TEST(DemProfiles, WithoutTheRecordMarkProfilesAreReadFromOffset870) {
    DemOptions options;
    options.free_format_profile_headers = true;
    Converted dem = convert(fixtures::make_dem(options, test_elevation));
    EXPECT_EQ(dem.header.profile_start, LEGACY_PROFILE_OFFSET);
    EXPECT_EQ(dem.profiles.complete, PROFILE_POINTS);
    EXPECT_EQ(wrong_cells(*dem.grid), 0);

    // Offset 870 exactly, whatever stands there: a token that begins at 868
    // loses its first two characters, and the first profile is out of step.
    std::string dem_text = fixtures::make_dem(options, test_elevation);
    // The eight characters cover offsets 864 to 871, with the two nines at 868 and 869. Reading
    // from 870 therefore begins at the 12, where the row number 1 belongs, and the very first
    // profile is refused.
    dem_text.replace(864, 8, "    9912");
    Converted cut = convert(dem_text);
    EXPECT_EQ(cut.header.profile_start, LEGACY_PROFILE_OFFSET);
    EXPECT_EQ(cut.profiles.fault, ProfileFault::wrong_header);
    EXPECT_EQ(cut.profiles.profile, 0);
}

TEST(DemProfiles, HookSeesEveryColumnFromWestToEast) {
    std::string dem = fixtures::make_dem({}, test_elevation);
    common::ByteStream reader;
    open_stream(reader, bytes(dem), dem.size());
    // The result is dropped, but the call can't be: it moves the stream on to the first profile,
    // where read_profiles starts.
    read_header_bounds(reader);
    auto grid = make_grid();
    std::vector<int> columns;
    read_profiles(reader, *grid, [&](int column) { columns.push_back(column); });
    // One call of the hook for each profile. This must hold before the loop indexes the vector, so
    // it is an assertion that ends the test. Profile 0 is the western edge and goes to column
    // 1200, profile 1200 to column 0.
    ASSERT_EQ(columns.size(), 1201u);
    for (int i = 0; i < 1201; ++i) EXPECT_EQ(columns[static_cast<std::size_t>(i)], 1200 - i);
}

TEST(DemProfiles, ShortDemsCountTheProfilesTheyCompleted) {
    DemOptions fewer;
    fewer.profiles = 1000;
    Converted dem = convert(fixtures::make_dem(fewer, test_elevation));
    EXPECT_EQ(dem.profiles.fault, ProfileFault::ended);
    EXPECT_EQ(dem.profiles.complete, 1000);
    // The last of the 1000 profiles has index 999 and goes to column 1200 - 999 = 201, where its
    // first point is 6993 - 500 = 6493. Column 200 would have been filled by the next profile.
    EXPECT_EQ(cell(*dem.grid, 0, 201), test_elevation(999, 0));
    EXPECT_EQ(cell(*dem.grid, 0, 200), 0);  // never filled

    const std::string whole = fixtures::make_dem({}, test_elevation);
    struct Case {
        // A cut at 1100 leaves 76 bytes of the first profile, which does not count. The second
        // length holds the header, 300 whole profiles and 100 bytes of another. Without its last
        // record the final profile is incomplete, but the last 400 bytes hold no elevation, so
        // losing them still leaves 1201 complete.
        std::size_t length;
        int complete;
    };
    // 8 records of 1024 bytes a profile in the fixed-length form.
    for (Case c : {Case{1100, 0}, Case{1024 + 8192 * 300 + 100, 300}, Case{whole.size() - 1024, 1200},
                   Case{whole.size() - 400, 1201}}) {
        SCOPED_TRACE(c.length);
        Converted cut = convert(whole.substr(0, c.length));
        EXPECT_EQ(cut.profiles.complete, c.complete);
        EXPECT_EQ(cut.profiles.fault, c.complete == PROFILE_POINTS ? ProfileFault::none : ProfileFault::ended);
        if (c.complete < PROFILE_POINTS) {
            EXPECT_EQ(profile_fault_text(cut.profiles),
                      "the DEM ends early: " + std::to_string(c.complete) + " of 1201 profiles complete");
        }
    }
}

TEST(DemProfiles, NearestProfileTakesTheEasternOfTwo) {
    // Position counts 3-arc-second columns from the west and step is the spacing of the profiles
    // in such columns, 2 and 3 for the 6 and 9 arc-seconds of Alaska. The expected values equal
    // (position + step / 2) / step in whole numbers: position 1 at step 2 lies midway and gives 1,
    // position 4 at step 3 gives 5 / 3 = 1.
    struct Case {
        int position, step, profile;
    };
    for (Case c : {Case{0, 2, 0}, Case{1, 2, 1}, Case{2, 2, 1}, Case{3, 2, 2}, Case{1200, 2, 600}, Case{0, 3, 0},
                   Case{1, 3, 0}, Case{2, 3, 1}, Case{3, 3, 1}, Case{4, 3, 1}, Case{5, 3, 2}, Case{1200, 3, 400},
                   Case{7, 1, 7}})
        EXPECT_EQ(demtile::nearest_profile(c.position, c.step), c.profile) << c.position << " " << c.step;
}

// A profile whose header does not read row 1, its column, 1201 elevations
// and 1 column is refused, and the walk stops there: profiles out of step
// would shift every cell after them.
TEST(DemProfiles, ProfilesOutOfStepAreRefused) {
    const std::string dem = fixtures::make_dem({}, test_elevation);
    constexpr std::size_t profile_bytes = 8192;
    auto profile_at = [](int profile) { return 1024 + static_cast<std::size_t>(profile) * profile_bytes; };
    std::string extra = dem;  // an elevation more inside profile 500 (from 1)
    // One field turns into the two tokens 12 and 3, so the count of 1201 is reached one token
    // early. The profile's true last elevation, test_elevation(499, 1200) = 6593, is left over and
    // is read as the start of the next header.
    extra.replace(profile_at(499) + 1024 + 6 * 100, 6, "  12 3");
    std::string fewer = dem;  // one less
    // With one token missing, the reader takes the next header's row number 1 as its last
    // elevation. That header then seems to begin with 501, and the number after it moves up into
    // fourth place.
    fewer.replace(profile_at(499) + 1024 + 6 * 100, 6, "      ");
    // The first part ends after the profile of index 500 and the second begins with it again. The
    // copy is well formed in itself, and only its column, 501 where 502 belongs, gives it away.
    std::string twice = dem.substr(0, profile_at(501)) + dem.substr(profile_at(500));  // profile 501 twice
    std::string renumbered = dem;
    renumbered.replace(profile_at(0) + 6, 6, "     7");
    const std::string header = dem.substr(0, 1024);
    struct Case {
        const char* name;
        std::string text;
        int profile;  // from 0
        std::string message;
    };
    // The damage is in one profile but shows in the header of the following one, so the index is
    // 500 and the message, counting from 1, says 501. The last two cases are 3 MiB long, more than
    // the 1048576 bytes one profile may take. Blanks give no token before that bound is met,
    // whereas zero bytes are not separators and form one token without a number, shown as 0.
    const Case cases[] = {
        {"an elevation more", extra, 500,
         "profile 501 of 1201 is out of step: its header reads \"" + std::to_string(test_elevation(499, 1200)) +
             " 1 501 1201\" where \"1 501 1201 1\" (row, column, "
         "elevations, columns) belongs"},
        {"an elevation less", fewer, 500,
         "profile 501 of 1201 is out of step: its header reads \"501 1201 1 0\" where \"1 501 1201 1\" (row, column, "
         "elevations, columns) belongs"},
        {"a profile twice", twice, 501,
         "profile 502 of 1201 is out of step: its header reads \"1 501 1201 1\" where \"1 502 1201 1\" (row, column, "
         "elevations, columns) belongs"},
        {"another column", renumbered, 0,
         "profile 1 of 1201 is out of step: its header reads \"1 7 1201 1\" where \"1 1 1201 1\" (row, column, "
         "elevations, columns) belongs"},
        {"then blanks", header + std::string(3 << 20, ' '), 0,
         "profile 1 of 1201 runs past 1048576 bytes; it is not a DEM profile"},
        {"then zero bytes", header + std::string(3 << 20, '\0'), 0,
         "profile 1 of 1201 is out of step: its header reads \"0\" where \"1 1 1201 1\" (row, column, elevations, "
         "columns) belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted result = convert(c.text);
        EXPECT_EQ(result.profiles.complete, c.profile);
        EXPECT_EQ(result.profiles.profile, c.profile);
        EXPECT_EQ(profile_fault_text(result.profiles), c.message);
    }
}

// The stream stops at its limit as at the end of input, and goes on when
// the limit is raised, from memory and from a source alike.
TEST(DemInput, LimitEndsTheStreamUntilRaised) {
    const std::string text = "12 34 56 78 90";
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
        SCOPED_TRACE(piece);
        Pieces pieces{&text, 0, piece};
        common::ByteStream reader;
        open_stream(reader, common::StreamSource{read_pieces, &pieces}, common::LimitRule::hide_past);
        // Five bytes hold exactly "12 34", so the limit itself ends the second token and the third
        // scan finds nothing. Pieces of 3 bytes straddle the limit, and the bytes already fetched
        // beyond it must stay hidden until it is raised, and must not be lost then.
        set_stream_limit(reader, 5);
        EXPECT_EQ(scan_token(reader).number, 12);
        EXPECT_EQ(scan_token(reader).number, 34);
        EXPECT_FALSE(scan_token(reader).present);
        EXPECT_TRUE(stopped_at_limit(reader));
        set_stream_limit(reader, UINT64_MAX);
        std::int32_t values[4] = {};
        // Four are asked for and three are left, so the short count marks the true end of the
        // text. That is why the stream no longer reports a stop at its limit afterwards.
        EXPECT_EQ(read_token_values(reader, values, 4), 3u);
        EXPECT_EQ(values[0], 56);
        EXPECT_EQ(values[2], 90);
        EXPECT_FALSE(stopped_at_limit(reader));
    }
}

// A buffer read from a source keeps each byte at its input offset's place
// in a page, and asks the source for bytes up to a page's end, whatever
// pieces the source hands out: a file is then copied whole pages at a time.
TEST(DemInput, BufferedBytesKeepTheirOffsetsPlaceInAPage) {
    std::string text;
    for (int i = 0; text.size() < 3 * common::STREAM_BUFFER_SIZE; ++i) text += std::to_string(i % 5000 - 100) + (i % 7 ? " " : "\n");
    struct Checked {
        Pieces pieces;
        int misplaced = 0;
    };
    auto read_checked = [](void* state, unsigned char* into, std::size_t room, common::ReadFailure& failure) {
        auto& checked = *static_cast<Checked*>(state);
        const auto address = reinterpret_cast<std::uintptr_t>(into);
        // The bytes handed out so far are the input offset of the next one, so the first test
        // compares the places of address and offset within a page. The second wants the room to
        // end on a page boundary. With an alignment of 4096, a read at offset 5000 must go to an
        // address 904 bytes into a page, with a room of 3192 bytes or whole pages more.
        if ((address - checked.pieces.at) % common::READ_ALIGNMENT != 0 || (address + room) % common::READ_ALIGNMENT != 0)
            ++checked.misplaced;
        return read_pieces(&checked.pieces, into, room, failure);
    };
    for (std::size_t piece : {std::size_t{4}, std::size_t{1000}, std::size_t{4096}, std::size_t{70000}, 3 * common::STREAM_BUFFER_SIZE}) {
        SCOPED_TRACE(piece);
        Checked checked{Pieces{&text, 0, piece}};
        common::ByteStream reader;
        // The plus turns the lambda into a plain function pointer, which works only as long as it
        // captures nothing. What it needs comes in through the state pointer instead.
        open_stream(reader, common::StreamSource{+read_checked, &checked}, common::LimitRule::hide_past);
        std::vector<std::int32_t> values(1 << 20);
        std::size_t tokens = 0;
        for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1201}}) {
            for (int i = 0; i < 50; ++i) {
                tokens += read_token_values(reader, values.data(), step);
                // The rule is checked after each read, not just when the buffer is refilled,
                // because tokens carried over a refill could move the unread bytes to another
                // place in the page.
                ASSERT_EQ((reinterpret_cast<std::uintptr_t>(reader.next) - stream_offset(reader)) % common::READ_ALIGNMENT, 0u);
            }
            // An odd distance, so that the next round starts at a different place in block and
            // page. It may land inside a number, which is why the tokens are only counted here and
            // not compared.
            skip_chars(reader, 4099);
        }
        // Reads what is left in one call. The vector must have more places than tokens remain, as
        // otherwise the stream would stop short of the end and the source would not have handed
        // out the whole text.
        tokens += read_token_values(reader, values.data(), values.size());
        EXPECT_GT(tokens, 1000u);
        EXPECT_EQ(checked.pieces.at, text.size());
        EXPECT_EQ(checked.misplaced, 0);
    }
}

namespace {

struct TokenCase {
    std::string text;
    // Written as describe() gives it: a hyphen for a token without a number, and a blank after
    // each token.
    std::string numbers;
};
// A sign right after a digit begins a new token, so "123-32767" is two numbers and "5-" is 5 and a
// lone sign. After a letter or another sign it does not: "1.5E-03" is one token and "--5" one
// without a number. Conversion takes the leading integer and stops at the first other character,
// so "12a34" gives 12 and ".5" nothing. Values outside 32 bits count as no number, however long
// the token, but leading zeros do no harm. A zero byte ends the number without ending the token.
const TokenCase TOKEN_CASES[] = {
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

}  // namespace

TEST(DemTokens, SeparatorsSignsAndConversions) {
    for (const TokenCase& c : TOKEN_CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(all_tokens(c.text)), c.numbers);
    }
}

// The block reader's tests, one for each instruction set, skipped where the
// processor lacks it.
INSTRUCTION_SET_SUITE(BlockTokens);

// The same tokens at every place in a block, with more to follow.
TEST_P(BlockTokens, SeparatorsSignsAndConversionsAtEveryPlace) {
    for (const TokenCase& c : TOKEN_CASES) {
        SCOPED_TRACE(c.text);
        // Block masks have one bit for each byte in 64 bits, so a block has at most 64 bytes, and
        // 70 leads carry each case through each place in it and across its end. The hundred bytes
        // of filler begin with a blank, which keeps the case's last token from running on.
        for (int lead = 0; lead < 70; ++lead) {
            std::string filler;
            for (int i = 0; i < 50; ++i) filler += " 0";
            const std::string text = std::string(static_cast<std::size_t>(lead), ' ') + c.text + filler;
            EXPECT_EQ(token_values(text, 1000, GetParam()), as_values(all_tokens(text))) << "after " << lead << " blanks";
        }
    }
}

TEST_P(BlockTokens, AgreeWithCharacterReadingOnRandomText) {
    std::mt19937 random(12345);
    // Characters are repeated to weight them: digits make up most of the text, with enough blanks
    // and signs among them to give short numbers, touching negatives and tokens broken in odd
    // places.
    const std::string alphabet = "      \n\t\r0123456789012345678901234567890123456789-+-+.Dx\0";
    for (int round = 0; round < 3000; ++round) {
        std::string text(static_cast<std::size_t>(random() % 400), ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        const std::string expected = as_values(all_tokens(text));
        // in one piece, and in pieces that end inside blocks
        ASSERT_EQ(token_values(text, 5000, GetParam(), 1 + random() % 200), expected) << text;
        // With 1 to 40 values asked for, a call often ends in the middle of a block, and the next
        // one must go on at the very next token, neither repeating nor dropping any.
        ASSERT_EQ(token_values(text, 1 + random() % 40, GetParam(), 1 + random() % 200), expected) << text;
    }
}

TEST_P(BlockTokens, AgreeWithCharacterReadingOnDemLikeText) {
    // Six-character fields, touching negatives, line ends, long runs of
    // digits and header reals, long enough for the block reader to run on.
    std::mt19937 random(2024);
    // The pieces are joined with nothing between them, so neighbours can merge: " 12345" followed
    // by "123456789" is one token of 14 digits, too large for 32 bits, which both readers must
    // give as 0.
    const char* pieces[] = {"   148", "  -148", "-32767", " 12345", "     0", "\n", "\r\n", "  ",
                            "   0.280800000000000D+06", "123456789", "+7", "1-2", "x"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        while (text.size() < 5000) text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(token_values(text, 1 + random() % 1500, GetParam(), 1 + random() % 3000), as_values(all_tokens(text)))
            << text;
    }
}

// Long runs of six-character fields, which the block reader takes a block
// of fields at a time, with one flaw at every place: a byte of another
// class, a field of six digits that touches the one before, a sign apart
// from its digits, two signs, a longer number, a line end.
TEST_P(BlockTokens, AgreeWithCharacterReadingOnFieldsWithAFlaw) {
    std::mt19937 random(77);
    const char* fields[] = {"   148", "  -148", "-32767", " 12345", "     0", "    -1", "  9999"};
    const char flaw_bytes[] = {'x', '.', '+', '-', 'D', ' ', '0', '\n', '\0'};
    const char* flaw_texts[] = {"123456", "  - 12", "  --12", "1234567", "12345678", "+-1", "\n", "    "};
    // Each field is six characters wide, so going through 520 places meets all six positions
    // within a field many times over and at different distances from a block's start. The longest
    // flaw has 8 characters, which still fits well inside the 900.
    for (std::size_t place = 0; place < 520; ++place) {
        std::string text;
        while (text.size() < 900) text += fields[random() % std::size(fields)];
        const std::string clean = text;
        for (char flaw : flaw_bytes) {
            text = clean;
            text[place] = flaw;
            ASSERT_EQ(token_values(text, 1000, GetParam()), as_values(all_tokens(text))) << text;
        }
        for (const char* flaw : flaw_texts) {
            text = clean;
            // Overwriting as many characters as the flaw has keeps the later fields in step. The
            // insertion further down does the opposite and shifts all fields behind it by 1 to 8
            // characters.
            text.replace(place, std::strlen(flaw), flaw);
            ASSERT_EQ(token_values(text, 1000, GetParam(), 1 + random() % 700), as_values(all_tokens(text))) << text;
        }
        text = clean;
        text.insert(place, flaw_texts[random() % std::size(flaw_texts)]);
        ASSERT_EQ(token_values(text, 1 + random() % 120, GetParam()), as_values(all_tokens(text))) << text;
        // A block of blanks after the fields, near the end: the token
        // begun before it is taken in it, and the reader stops soon after.
        for (std::size_t tail : {std::size_t{0}, std::size_t{40}, std::size_t{150}}) {
            // Seventy blanks are more than a block, so at least one read of a block meets no digit
            // at all. The tail may begin in the middle of a field, as place is not tied to field
            // edges.
            text = clean.substr(0, place) + std::string(70, ' ') + clean.substr(place, tail);
            for (std::size_t step : {std::size_t{1000}, 1 + random() % 60})
                ASSERT_EQ(token_values(text, step, GetParam()), as_values(all_tokens(text))) << text;
        }
    }
}

// Each instruction set's conversion of windows, many at a time, gives what
// window_value, the plain statement, gives for each, and writes nothing
// past the last.
void expect_window_values_as_plain(void (*values_of)(const std::uint64_t*, std::size_t, std::int32_t*)) {
    std::mt19937_64 random(7);
    // The slash and the colon stand right beside 0 and 9 in ASCII, and the two bytes from 0x80 up
    // are negative when taken as signed. They catch a digit test that is off by one or compares
    // with the wrong sign.
    const char characters[] = "0123456789012345678901234567890123456789- +\t/:\x80\xff";
    const std::string alphabet(characters, sizeof characters);  // with the closing NUL
    // 4099 is not a multiple of 8, and the count below takes 0 to 7 off it, from 4099 down to
    // 4092. A conversion of several windows at once is thus tried with each possible remainder of
    // 8.
    std::vector<std::uint64_t> windows(4099);
    for (int round = 0; round < 50; ++round) {
        for (std::uint64_t& window : windows) {
            window = 0;
            for (int i = 0; i < 8; ++i)
                window |= std::uint64_t{static_cast<unsigned char>(alphabet[random() % alphabet.size()])} << (8 * i);
        }
        // and windows as DEMs hold them: right-aligned numbers, negatives,
        // the last character in the lowest byte
        for (std::size_t i = 0; i < 64; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%8d", static_cast<int>(random() % 200001) - 100000);
            windows[i] = 0;
            // The text is stored back to front: character 7, the number's last digit, goes to the
            // lowest byte and character 0 to the highest. Written as a hexadecimal constant, a
            // window therefore reads from left to right like the text.
            for (int k = 0; k < 8; ++k) windows[i] |= std::uint64_t{static_cast<unsigned char>(text[7 - k])} << (8 * k);
        }
        // The value ends at the lowest byte and goes upwards through the digits to a sign or
        // another character. Bytes 31 to 39 are digits, 2D is the minus and 20 a blank, so the
        // fourth window, "123456- ", has no digit at its end and gives 0 despite the six above.
        EXPECT_EQ(token_kernels::window_value(0x2020202031323334), 1234);  // "    1234", its end the lowest byte
        EXPECT_EQ(token_kernels::window_value(0x202020202D373839), -789);
        EXPECT_EQ(token_kernels::window_value(0x3132333435363738), 12345678);
        EXPECT_EQ(token_kernels::window_value(0x3132333435362D20), 0);
        const std::size_t count = windows.size() - static_cast<std::size_t>(round % 8);
        // The vector is longer than the count and filled with a value to look for, so that a write
        // just past the end stays within its memory and shows as a changed number.
        std::vector<std::int32_t> wide(windows.size() + 8, 12345);
        values_of(windows.data(), count, wide.data());
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(wide[i], token_kernels::window_value(windows[i])) << std::hex << windows[i];
        EXPECT_EQ(wide[count], 12345);  // nothing written past the last
    }
}

TEST_P(BlockTokens, WindowValuesAreThePlainOnes) {
    // The kernels are called directly, without any choice by processor, so this relies on the
    // suite having skipped the sets that the machine lacks. The baseline case leaves the switch
    // and runs the portable function after it.
    switch (GetParam()) {
    case Instructions::avx512: return expect_window_values_as_plain(token_kernels::window_values_avx512);
    case Instructions::avx2: return expect_window_values_as_plain(token_kernels::window_values_avx2);
    case Instructions::baseline: break;
    }
    expect_window_values_as_plain(token_kernels::window_values);
}

TEST_P(BlockTokens, ClassificationIsThePlainOne) {
    auto classify = [&](const unsigned char* block) {
        switch (GetParam()) {
        case Instructions::avx512: return token_kernels::classify_block_avx512(block);
        case Instructions::avx2: return token_kernels::classify_block_avx2(block);
        case Instructions::baseline: break;
        }
        return token_kernels::classify_block(block);
    };
    std::mt19937 random(99);
    // The length is given because a zero byte stands inside the literal and would otherwise end
    // the string. The set holds the neighbours of each range: 08 and 0E around tab to carriage
    // return, 1F and the exclamation mark around the blank, the slash and the colon around the
    // digits.
    const std::string alphabet(" \t\n\v\f\r\x08\x0e\x1f!09/:+-.D\x80\xff\x00x", 22);
    for (int round = 0; round < 20000; ++round) {
        unsigned char block[TOKEN_BLOCK + 8];
        for (unsigned char& c : block) c = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
        token_kernels::ByteClasses plain;
        for (unsigned i = 0; i < TOKEN_BLOCK; ++i) {
            // Byte i of the block is bit i of each mask, counted from the lowest: a block that
            // starts with a blank, a minus and a 7 sets bit 0 of spaces, bit 1 of signs and bit 2
            // of digits. The one is widened to 64 bits first, as an int could not be shifted that
            // far.
            const std::uint64_t bit = std::uint64_t{1} << i;
            const unsigned char c = block[i];
            if (c == ' ' || (c >= '\t' && c <= '\r')) plain.spaces |= bit;
            if (c >= '0' && c <= '9') plain.digits |= bit;
            if (c == '+' || c == '-') plain.signs |= bit;
        }
        const token_kernels::ByteClasses way = classify(block);
        ASSERT_EQ(way.spaces, plain.spaces);
        ASSERT_EQ(way.digits, plain.digits);
        ASSERT_EQ(way.signs, plain.signs);
    }
}
