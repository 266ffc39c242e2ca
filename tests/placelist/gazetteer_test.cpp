// Gazetteer files: each year's layout by its header, the 2000 fixed
// columns, damaged records, separators and line ends, and the block scan
// of their lines with every instruction set.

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
#include "instruction_sets.h"

using testing_support::find_on_path;
using testing_support::first_difference;
using testing_support::read_file;
using namespace placelist_tests;

// 2025's Gazetteer files separate their fields by '|' and write no blanks
// after the last one, their decimals without trailing zeros. The header
// and the first two records are the 2025 county file's first, as public
// repositories quote them (UTF-8, LF); the third, for a name beyond
// ASCII, is Doña Ana County's record of the 2017 file in 2025's form. The
// lines are those of a split at each '|'.
TEST(GazetteerFiles, BarSeparated2025Layout) {
    TempDir dir;
    const std::string text =
        "USPS|GEOID|GEOIDFQ|ANSICODE|NAME|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG\n"
        "AL|01001|0500000US01001|00161526|Autauga County|1539631460|25677536|594.455|9.914|32.532237|-86.64644\n"
        "AL|01003|0500000US01003|00161527|Baldwin County|4117933903|1132678359|1589.943|437.33|30.659218|-87.746067\n"
        "NM|35013|0500000US35013|00929109|Do\303\261a Ana County|9863129996|17627587|3808.176|6.806|32.34992|-106.834969\n";
    fixtures::write_file(dir / "2025_Gaz_counties_national.txt", text);
    std::string expected;
    for (const std::string& line : lines_of(text.substr(text.find('\n') + 1))) {
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t bar = line.find('|', at);
            fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        ASSERT_EQ(fields.size(), 11u);
        expected += place_line(fields[4], fields[9], fields[10]);
    }
    fixtures::write_file(dir / "2025_Gaz_counties_national.zip",
                         fixtures::make_zip({fixtures::ZipEntry("2025_Gaz_counties_national.txt", text)}));
    std::string cr = text;
    for (char& c : cr)
        if (c == '\n') c = '\r';
    fixtures::write_file(dir / "cr.txt", cr);
    for (const char* file : {"2025_Gaz_counties_national.txt", "2025_Gaz_counties_national.zip", "cr.txt"}) {
        SCOPED_TRACE(file);
        const ProcessResult run = run_placelist({"--utf8", file}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
    // A '|'-separated table of other columns is told of as one.
    fixtures::write_file(dir / "areas.txt", "GEOID|NAME|ALAND\n01001|Autauga County|1539631460\n");
    const ProcessResult areas = run_placelist({"areas.txt"}, dir.path());
    EXPECT_EQ(areas.status, 1);
    EXPECT_EQ(areas.err, "*** \"areas.txt\": a |-separated table without the columns of a Gazetteer file: it has no INTPTLAT, "
                         "INTPTLONG (a Gazetteer file's header line names NAME, INTPTLAT and INTPTLONG)\n");
}

// The block scan finds what the byte-at-a-time scan finds with '|' for
// its separator and a carriage return for its line end, with every
// instruction set the processor has.
TEST(GazetteerLines, BlockScanOfOtherSeparatorsIsThePlainOne) {
    using placelist::Instructions;
    std::mt19937 random(5);
    std::string bytes(12000, 'a');
    for (char& c : bytes) {
        const auto r = static_cast<unsigned>(random() % 100);
        c = r < 10 ? '|' : r < 13 ? '\r' : r < 15 ? '\n' : r < 17 ? '\t' : static_cast<char>('0' + r % 40);
    }
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (const auto& [separator, line_end] : {std::pair{'|', '\n'}, std::pair{'|', '\r'}, std::pair{'\t', '\r'}}) {
        for (const Instructions instructions : placelist::ALL_INSTRUCTIONS) {
            if (!placelist::instructions_available(instructions)) continue;
            SCOPED_TRACE(static_cast<int>(instructions));
            for (std::size_t start = 0; start < bytes.size(); start += 1 + random() % 37) {
                placelist::gazetteer_detail::LineScan plain, fast;
                placelist::gazetteer_detail::scan_line_plain(data + start, data + bytes.size(), plain, separator, line_end);
                placelist::gazetteer_detail::scan_line(data + start, data + bytes.size(), fast, instructions, separator, line_end);
                ASSERT_EQ(fast.feed, plain.feed) << start;
                ASSERT_EQ(fast.tabs, plain.tabs) << start;
                for (std::size_t i = 0; i < std::min(plain.tabs, placelist::gazetteer_detail::TABS_HELD); ++i)
                    ASSERT_EQ(fast.tab[i], plain.tab[i]) << start << " " << i;
            }
        }
    }
}

// A '|'-separated file's listing with each instruction set's scan is the
// plain listing's, over damaged and whole records.
TEST(GazetteerLines, BarSeparatedListingIsTheSameWithEveryInstructionSet) {
    using placelist::Instructions;
    std::string text = fixtures::make_gazetteer(fixtures::sample_gazetteer_places(2000), fixtures::GazetteerLayout::places_2025);
    std::mt19937 random(3);
    for (int i = 0; i < 300; ++i) {
        const std::size_t at = 200 + random() % (text.size() - 200);
        const char damage[] = {'|', '\n', 'x', ' ', '\r', '-', '.', '\t', '\0', '\x1b', '\xc3'};
        text[at] = damage[random() % sizeof damage];
    }
    placelist::GazetteerColumns columns;
    std::string missing;
    ASSERT_EQ(placelist::read_gazetteer_header(text.substr(0, text.find('\n')), columns, missing), placelist::HeaderKind::gazetteer);
    ASSERT_EQ(columns.separator, '|');
    const std::string body = text.substr(text.find('\n') + 1);
    auto listing_with = [&](const Instructions* instructions) {
        common::ByteStream input;
        common::open_stream(input, reinterpret_cast<const unsigned char*>(body.data()), body.size());
        fixtures::MemoryStream out, err;
        placelist::PlaceFormat format;
        placelist::ConsoleReport report(out.file(), err.file());
        placelist::CensusListing listing("f", "line", format, out.file(), report);
        if (instructions == nullptr) placelist::gazetteer_detail::list_gazetteer_plain(input, columns, listing);
        else placelist::list_gazetteer_with(input, columns, listing, *instructions);
        return out.text() + "\n--\n" + err.text();
    };
    const std::string plain = listing_with(nullptr);
    EXPECT_NE(plain.find("fields where the header names 13"), std::string::npos);
    EXPECT_NE(plain.find("its name holds a control character"), std::string::npos);
    for (const Instructions instructions : placelist::ALL_INSTRUCTIONS) {
        if (!placelist::instructions_available(instructions)) continue;
        SCOPED_TRACE(static_cast<int>(instructions));
        EXPECT_EQ(first_difference(listing_with(&instructions), plain), "");
    }
}

// A name with a control character costs its record in every input, told
// of by its GEOID, its control shown as \xNN: C0, DEL, and C1 in the
// name's encoding; a tab in a '|'-separated file's name is one.
TEST(GazetteerFiles, ControlCharactersInNamesCostTheirRecord) {
    TempDir dir;
    const char tabs_text[] = "GEOID\tNAME\tINTPTLAT\tINTPTLONG\n"
                             "3400001\tNul\0l city\t40.1\t-74.1\n"
                             "3400002\tEsc\x1b]0;x\x07 city\t40.2\t-74.2\n"
                             "3400003\tDel\x7f city\t40.3\t-74.3\n"
                             "3400004\tTrenton city\t40.4\t-74.4\n"
                             "3400005\tNel\x85 city\t40.5\t-74.5\n"      // Latin-1's C1 control
                             "3400006\tCsi\xc2\x9b city\t40.6\t-74.6\n";  // UTF-8's
    fixtures::write_file(dir / "tabs.txt", std::string(tabs_text, sizeof tabs_text - 1));
    fixtures::write_file(dir / "bars.txt", "GEOID|NAME|INTPTLAT|INTPTLONG\n3400005|Tab\tcity|40.5|-74.5\n3400006|Ok city|40.6|-74.6\n");
    const ProcessResult tabs = run_placelist({"tabs.txt"}, dir.path());
    EXPECT_EQ(tabs.status, 0);
    EXPECT_EQ(tabs.out, "Trenton city, 40.400000, 74.400000\n");
    EXPECT_EQ(tabs.err, "*** \"tabs.txt\": GEOID 3400001: its name holds a control character (\\x00); no place line\n"
                        "*** \"tabs.txt\": GEOID 3400002: its name holds a control character (\\x1b); no place line\n"
                        "*** \"tabs.txt\": GEOID 3400003: its name holds a control character (\\x7f); no place line\n"
                        "*** \"tabs.txt\": GEOID 3400005: its name holds a control character (\\x85); no place line\n"
                        "*** \"tabs.txt\": GEOID 3400006: its name holds a control character (\\xc2\\x9b); no place line\n");
    const ProcessResult bars = run_placelist({"bars.txt"}, dir.path());
    EXPECT_EQ(bars.status, 0);
    EXPECT_EQ(bars.out, "Ok city, 40.600000, 74.600000\n");
    EXPECT_EQ(bars.err, "*** \"bars.txt\": GEOID 3400005: its name holds a control character (\\x09); no place line\n");
}

// Each year's layout, found by its header's names: the places of 2020 to
// 2024, the county subdivisions (no LSAD, CR LF lines), 2025's (separated
// by '|', GEOIDFQ after GEOID), 2010's (population columns, numbers padded
// with blanks);
// names as the file holds them, suffix included, in UTF-8 or Latin-1.
TEST(GazetteerFiles, EachYearsLayoutReadsByItsHeader) {
    TempDir dir;
    fixtures::write_file(dir / "2023_Gaz_place_34.txt",
                         gazetteer({PLACE_HEADER,
                                    {"NJ", "3474000", "00885421", "Trenton city", "25", "A", "19823296", "1130394", "7.654",
                                     "0.436", "40.223749", "-74.764001"},
                                    {"WI", "5530850", "01583311", "Grantsburg village", "47", "A", "5832870", "13049",
                                     "2.252", "0.005", "45.776577", "-92.682731"},
                                    {"PR", "7203000", "02414942", "A\303\261asco zona urbana", "62", "S", "4527190",
                                     "0", "1.748", "0.000", "18.282672", "-67.140547"}}));
    fixtures::write_file(dir / "2023_Gaz_cousubs_34.txt",
                         gazetteer({{"USPS", "GEOID", "ANSICODE", "NAME", "FUNCSTAT", "ALAND", "AWATER", "ALAND_SQMI",
                                     "AWATER_SQMI", "INTPTLAT", "INTPTLONG"},
                                    {"NJ", "3400100100", "00882042", "Absecon city", "A", "14024815", "3902290", "5.415",
                                     "1.507", "39.424927", "-74.495814"},
                                    {"NJ", "3402102080", "00882043", "Atlantic City city", "A", "27935431", "15862453",
                                     "10.786", "6.124", "39.374050", "-74.450759"}},
                                   "\r\n"));
    // 2025's: fields separated by '|', no blanks after the last, the
    // decimals' trailing zeros left out.
    fixtures::write_file(dir / "2025_Gaz_place_34.txt",
                         "USPS|GEOID|GEOIDFQ|ANSICODE|NAME|LSAD|FUNCSTAT|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG\n"
                         "NJ|3474000|1600000US3474000|00885421|Trenton city|25|A|19823296|1130394|7.654|0.436|40.223749|-74.764\n");
    fixtures::write_file(dir / "Gaz_places_72.txt",
                         gazetteer({{"USPS", "GEOID", "ANSICODE", "NAME", "LSAD", "FUNCSTAT", "POP10", "HU10", "ALAND",
                                     "AWATER", "ALAND_SQMI", "AWATER_SQMI", "INTPTLAT", "INTPTLONG"},
                                    {"PR", "7200100", "02414941", "Adjuntas zona urbana", "62", "S", "4036", "1669", "2926327",
                                     "0", "   1.130", "   0.000", " 18.180555", " -66.749961"},
                                    {"PR", "7203000", "02414942", "A\361asco zona urbana", "62", "S", "4863", "1995",
                                     "4527190", "0", "   1.748", "   0.000", " 18.282672", " -67.140547"}}));
    const std::string places = "Trenton city, 40.223749, 74.764001\nGrantsburg village, 45.776577, 92.682731\n";
    const std::string anasco = ", 18.282672, 67.140547\n";
    const std::string cousubs = "Absecon city, 39.424927, 74.495814\nAtlantic City city, 39.374050, 74.450759\n";
    const std::string adjuntas = "Adjuntas zona urbana, 18.180555, 66.749961\n";
    expect_runs(dir, {
        {{"2023_Gaz_place_34.txt"}, 0, places + "A\361asco zona urbana" + anasco, ""},
        {{"--utf8", "2023_Gaz_place_34.txt"}, 0, places + "A\303\261asco zona urbana" + anasco, ""},
        {{"2023_Gaz_cousubs_34.txt"}, 0, cousubs, ""},
        {{"2025_Gaz_place_34.txt"}, 0, "Trenton city, 40.223749, 74.764000\n", ""},
        {{"Gaz_places_72.txt"}, 0, adjuntas + "A\361asco zona urbana" + anasco, ""},
        {{"Gaz_places_72.txt", "--utf8"}, 0, adjuntas + "A\303\261asco zona urbana" + anasco, ""},
        {{"2025_Gaz_place_34.txt", "2023_Gaz_cousubs_34.txt"}, 0, "Trenton city, 40.223749, 74.764000\n" + cousubs, ""},
    });
}

// Names that Latin-1 cannot hold: a "?" for each such character, and one
// warning for the file; --utf8 writes them as they are.
TEST(GazetteerFiles, NamesLatin1CannotHold) {
    TempDir dir;
    const std::string hawaii = "Hawai\xca\xbbi";             // with an okina, U+02BB
    const std::string dash = "Sainte\xe2\x80\x93Marie";    // with an en dash, U+2013
    fixtures::write_file(dir / "places.txt",
                         gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"},
                                    {"1500001", "\312\273Aiea CDP", "21.391", "-157.930"},
                                    {"1500002", hawaii + " " + hawaii, "19.6", "-155.5"},
                                    {"7203000", "A\303\261asco", "18.282672", "-67.140547"},
                                    {"2300003", dash, "46.5", "-68.5"}}));
    expect_runs(dir, {
        {{"places.txt"},
         0,
         "?Aiea CDP, 21.391000, 157.930000\nHawai?i Hawai?i, 19.600000, 155.500000\nA\361asco, 18.282672, 67.140547\n"
         "Sainte?Marie, 46.500000, 68.500000\n",
         latin1_warning("places.txt", 3)},
        {{"--utf8", "places.txt"},
         0,
         "\312\273Aiea CDP, 21.391000, 157.930000\n" + hawaii + " " + hawaii + ", 19.600000, 155.500000\nA\303\261asco, 18.282672, 67.140547\n" +
             dash + ", 46.500000, 68.500000\n",
         ""},
    });
}

// A damaged record costs its own place alone, told of by its GEOID (or its
// line where it has none); the file is read, and the status is 0.
TEST(GazetteerFiles, DamagedRecordsCostTheirPlaceAlone) {
    TempDir dir;
    std::string text = gazetteer({PLACE_HEADER,
                                  {"NJ", "3400001", "1", "Good city", "25", "A", "1", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "3400002", "1", "Short city", "25", "A", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "3400003", "1", "Tab\tcity", "25", "A", "1", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "3400004", "1", "Unread city", "25", "A", "1", "1", "1", "1", "4O.5", "-74.5"},
                                  {"NJ", "3400005", "1", "Far city", "25", "A", "1", "1", "1", "1", "95.000000", "-74.5"},
                                  {"NJ", "3400006", "1", "Hex city", "25", "A", "1", "1", "1", "1", "0x1p5", "-74.5"},
                                  {"NJ", "3400007", "1", "  ", "25", "A", "1", "1", "1", "1", "40.5", "-74.5"},
                                  {"NJ", "", "1", "No GEOID city", "25", "A", "1", "1", "1", "1", "40.5", "-181"},
                                  {"NJ", "3400009", "1", "East city", "25", "A", "1", "1", "1", "1", "-0.000000", "10.25"}});
    text += "\n   \n";  // blank lines hold no record
    text += gazetteer({PLACE_HEADER});  // the header again, as files joined with cat repeat it: no record
    text += "NJ\t3400010\t1\tLast city\t25\tA\t1\t1\t1\t1\t+38.9938685\t-087.3490853";  // no line feed
    fixtures::write_file(dir / "places.txt", text);
    const std::string file = "*** \"places.txt\": ";
    expect_runs(dir, {{{"places.txt"},
                       0,
                       "Good city, 40.500000, 74.500000\nEast city, -0.000000, -10.250000\nLast city, 38.993868, 87.349085\n",
                       file + "line 3 (GEOID 3400002): 11 fields where the header names 12; no place line\n" + file +
                           "line 4 (GEOID 3400003): 13 fields where the header names 12; no place line\n" + file +
                           "GEOID 3400004: its point cannot be read (INTPTLAT \"4O.5\", INTPTLONG \"-74.5\"); no place line\n" +
                           file +
                           "GEOID 3400005: its point is out of range (INTPTLAT \"95.000000\", INTPTLONG \"-74.5\"); no place "
                           "line\n" +
                           file +
                           "GEOID 3400006: its point cannot be read (INTPTLAT \"0x1p5\", INTPTLONG \"-74.5\"); no place line\n" +
                           file + "GEOID 3400007: no name; no place line\n" + file +
                           "line 9: its point is out of range (INTPTLAT \"40.5\", INTPTLONG \"-181\"); no place line\n"}});
}

// A Gazetteer file larger than the input's buffer, as it is and zipped,
// streams through it: every line as the file's text has it (the latitude as
// it stands, the longitude's sign changed, the name in Latin-1).
TEST(GazetteerFiles, NationalFileStreamsPlainAndZipped) {
    TempDir dir;
    const auto places = fixtures::sample_gazetteer_places(20000);
    const std::string text = fixtures::make_gazetteer(places, fixtures::GazetteerLayout::places);
    ASSERT_GT(text.size(), 2'000'000u);
    fixtures::write_file(dir / "2023_Gaz_place_national.txt", text);
    fixtures::write_file(dir / "2023_Gaz_place_national.zip", fixtures::make_zip({{"2023_Gaz_place_national.txt", text}}));
    std::string expected, expected_utf8;
    for (const fixtures::GazetteerPlace& place : places) {
        std::string latin1 = place.name;
        for (std::size_t at; (at = latin1.find("\xc3\xb1")) != std::string::npos;) latin1.replace(at, 2, "\xf1");
        const std::string longitude = place.longitude[0] == '-' ? place.longitude.substr(1) : "-" + place.longitude;
        expected += latin1 + ", " + place.latitude + ", " + longitude + "\n";
        expected_utf8 += place.name + ", " + place.latitude + ", " + longitude + "\n";
    }
    for (const char* file : {"2023_Gaz_place_national.txt", "2023_Gaz_place_national.zip"}) {
        SCOPED_TRACE(file);
        const ProcessResult run = placelist_in(dir, {file});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(testing_support::first_difference(run.out, expected), "");
        const ProcessResult utf8 = placelist_in(dir, {"--utf8", file});
        EXPECT_EQ(testing_support::first_difference(utf8.out, expected_utf8), "");
    }
    // PLACELIST_INSTRUCTIONS names no instruction set: ignored, with a
    // message.
    const ProcessResult unknown = placelist_in(dir, {"/usr/bin/env", "PLACELIST_INSTRUCTIONS=sse9", PLACELIST_PROGRAM,
                                                     "2023_Gaz_place_national.txt"}, false);
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.err, std::string("*** \"PLACELIST_INSTRUCTIONS\": warning: \"sse9\" is none of baseline, avx2 and avx512; ") +
                               placelist::instructions_name(placelist::chosen_instructions()) + " runs\n");
    EXPECT_EQ(testing_support::first_difference(unknown.out, expected), "");
}

// Each instruction set, forced by PLACELIST_INSTRUCTIONS, lists a national
// Gazetteer file and its damaged records as the widest one does, in both
// encodings, and says nothing of it.
INSTRUCTION_SET_SUITE(PlacelistInstructions);

TEST_P(PlacelistInstructions, ListTheSameLines) {
    const char* const name = placelist::instructions_name(GetParam());
    TempDir dir;
    std::string text = fixtures::make_gazetteer(fixtures::sample_gazetteer_places(5000), fixtures::GazetteerLayout::places);
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        const char damage[] = {'\t', '\n', 'x', ' ', '\r', '-', '.', '0', '9', '\xc3', '\xb1'};
        text[300 + random() % (text.size() - 300)] = damage[random() % sizeof damage];
    }
    fixtures::write_file(dir / "places.txt", text);
    for (const bool utf8 : {false, true}) {
        std::vector<std::string> args = {"places.txt"};
        if (utf8) args.insert(args.begin(), "--utf8");
        const ProcessResult widest = placelist_in(dir, args);
        args.insert(args.begin(), {"/usr/bin/env", std::string("PLACELIST_INSTRUCTIONS=") + name, PLACELIST_PROGRAM});
        const ProcessResult forced = placelist_in(dir, args, false);
        EXPECT_EQ(forced.status, widest.status);
        EXPECT_EQ(testing_support::first_difference(forced.out, widest.out), "");
        EXPECT_EQ(forced.err, widest.err);
        EXPECT_NE(widest.err, "");  // the damage is told of
    }
}

// A line longer than the input's buffer is no record: told of, and the
// lines after it read.
TEST(GazetteerFiles, LineLongerThanTheBufferIsNoRecord) {
    TempDir dir;
    std::string text = gazetteer({{"GEOID", "NAME", "INTPTLAT", "INTPTLONG"}, {"1", "One", "40.1", "-74.1"}});
    text += "2\t" + std::string(common::STREAM_BUFFER_SIZE + 10, 'x') + "\t40.2\t-74.2\n";
    text += gazetteer({{"3", "Three", "40.3", "-74.3"}});
    fixtures::write_file(dir / "places.txt", text);
    expect_runs(dir, {{{"places.txt"}, 0, "One, 40.100000, 74.100000\nThree, 40.300000, 74.300000\n",
                       "*** \"places.txt\": line 3: longer than 128 KiB, which no record is; no place line\n"}});
}

// The header's names find the columns wherever they stand.
TEST(GazetteerLines, HeaderNamesFindTheColumns) {
    placelist::GazetteerColumns columns;
    std::string missing;
    EXPECT_EQ(placelist::read_gazetteer_header("\xEF\xBB\xBFUSPS\tGEOID\tGEOIDFQ\tANSICODE\tNAME\tLSAD\tINTPTLAT\tINTPTLONG" + BLANKS + "\r",
                                              columns, missing),
              placelist::HeaderKind::gazetteer);
    EXPECT_EQ(columns.count, 8u);
    EXPECT_EQ(columns.geoid, 1u);
    EXPECT_EQ(columns.name, 4u);
    EXPECT_EQ(columns.latitude, 6u);
    EXPECT_EQ(columns.longitude, 7u);
    EXPECT_EQ(placelist::read_gazetteer_header("INTPTLON \t NAME\tINTPTLAT", columns, missing), placelist::HeaderKind::gazetteer);
    EXPECT_EQ(columns.longitude_name, "INTPTLON");
    EXPECT_EQ(columns.geoid, placelist::NO_COLUMN);
    EXPECT_EQ(placelist::read_gazetteer_header("GEOID\tNAME\tALAND", columns, missing), placelist::HeaderKind::other_columns);
    EXPECT_EQ(missing, "INTPTLAT, INTPTLONG");
    EXPECT_EQ(placelist::read_gazetteer_header("NAME,INTPTLAT,INTPTLONG", columns, missing), placelist::HeaderKind::none);
    EXPECT_EQ(placelist::read_gazetteer_header("name\tintptlat\tintptlong", columns, missing), placelist::HeaderKind::none);
}

// The block scan of a line finds what the byte-at-a-time scan finds, with
// every instruction set the processor has, at every offset of a buffer of
// tabs, line feeds and other bytes, lines of up to 200 tabs.
TEST(GazetteerLines, BlockScanIsThePlainOneWithEveryInstructionSet) {
    using placelist::Instructions;
    std::mt19937 random(7);
    std::string bytes(20000, 'a');
    for (char& c : bytes) {
        const auto r = static_cast<unsigned>(random() % 100);
        c = r < 12 ? '\t' : r < 14 ? '\n' : r < 16 ? ' ' : static_cast<char>('0' + r % 40);
    }
    // Lines of many tabs and long lines without a feed.
    bytes.replace(3000, 600, std::string(600, '\t'));
    bytes.replace(8000, 3000, std::string(3000, 'x'));
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (const Instructions instructions : placelist::ALL_INSTRUCTIONS) {
        if (!placelist::instructions_available(instructions)) continue;
        SCOPED_TRACE(static_cast<int>(instructions));
        for (std::size_t start = 0; start < bytes.size(); start += 1 + random() % 37) {
            for (const std::size_t end : {bytes.size(), std::min(bytes.size(), start + random() % 300)}) {
                placelist::gazetteer_detail::LineScan plain, fast;
                placelist::gazetteer_detail::scan_line_plain(data + start, data + end, plain);
                placelist::gazetteer_detail::scan_line(data + start, data + end, fast, instructions);
                ASSERT_EQ(fast.feed, plain.feed) << start;
                ASSERT_EQ(fast.tabs, plain.tabs) << start;
                for (std::size_t i = 0; i < std::min(plain.tabs, placelist::gazetteer_detail::TABS_HELD); ++i)
                    ASSERT_EQ(fast.tab[i], plain.tab[i]) << start << " " << i;
            }
        }
    }
}

// The listing with each instruction set's scan, and with the plain split
// of every line, gives the same lines and messages, on a file of damaged
// and whole records.
TEST(GazetteerLines, ListingIsTheSameWithEveryInstructionSet) {
    using placelist::Instructions;
    std::string text = fixtures::make_gazetteer(fixtures::sample_gazetteer_places(3000), fixtures::GazetteerLayout::places_2010);
    std::mt19937 random(11);
    for (int i = 0; i < 400; ++i) {
        const std::size_t at = 200 + random() % (text.size() - 200);
        const char damage[] = {'\t', '\n', 'x', ' ', '\r', '-', '.', '+', '0', '9', '\xc3', '\xb1'};
        text[at] = damage[random() % sizeof damage];
    }
    text += std::string(70, '\t') + "\n";  // more tabs than a scan holds
    placelist::GazetteerColumns columns;
    std::string missing;
    ASSERT_EQ(placelist::read_gazetteer_header(text.substr(0, text.find('\n')), columns, missing), placelist::HeaderKind::gazetteer);
    const std::string body = text.substr(text.find('\n') + 1);
    auto listing_with = [&](const Instructions* instructions, bool utf8) {
        common::ByteStream input;
        common::open_stream(input, reinterpret_cast<const unsigned char*>(body.data()), body.size());
        fixtures::MemoryStream out, err;
        placelist::PlaceFormat format;
        format.utf8 = utf8;
        placelist::ConsoleReport report(out.file(), err.file());
        placelist::CensusListing listing("f", "line", format, out.file(), report);
        if (instructions == nullptr) placelist::gazetteer_detail::list_gazetteer_plain(input, columns, listing);
        else placelist::list_gazetteer_with(input, columns, listing, *instructions);
        return out.text() + "\n--\n" + err.text();
    };
    for (const bool utf8 : {false, true}) {
        const std::string plain = listing_with(nullptr, utf8);
        EXPECT_NE(plain.find("fields where the header names 14"), std::string::npos);
        for (const Instructions instructions : placelist::ALL_INSTRUCTIONS) {
            if (!placelist::instructions_available(instructions)) continue;
            SCOPED_TRACE(static_cast<int>(instructions));
            EXPECT_EQ(testing_support::first_difference(listing_with(&instructions, utf8), plain), "");
        }
    }
}

// The fast path of a record's place line gives the plain one's line, or
// leaves the record to it: over every pairing of names and points of the
// forms it takes and of those next to them, in both output encodings.
TEST(GazetteerLines, QuickPlaceLineIsThePlainOne) {
    const std::vector<std::string> names = {
        "Trenton city", "Ada", "Abbeville 123456 city", "Añasco", "A\303\261asco 12 zona urbana", "\303\221", "\302\240x",
        "  Trenton  ", "Winston-Salem (balance)", std::string(40, 'n'), std::string(7, 'n') + "\303\261", std::string(4096, 'n'),
        " ", "", "A\361asco", "A\303", "\303\261\303", "Caf\xe2\x80\x99", "\xc0\xb1", "a\rb", "Trenton\r", "a\nb",
        std::string(4097, 'n'), "Tab\x01\x7f" "control", std::string("N\0L", 3), "esc\x1b[2J", "del\x7f", std::string(9, 'n') + '\x1f',
        "nel\302\205", "Caf\xc2\x9f", "Latin\x85"};
    const std::vector<std::string> latitudes = {
        "40.223749", "-0.000000", "0.000000", "9.000001", "90.000000", "90.000001", "-90.000000", "-90.000001", "  18.180555",
        "18.180555 ", "+18.180555", "018.180555", "18.18055", "18.1805555", "18.180555x", "1x.180555", "18,180555", "-", "",
        "123.000000", "1234.000000", "1e1", "18.18a555"};
    const std::vector<std::string> longitudes = {
        "-74.764001", "-74.764001" + BLANKS + "     ", "-180.000000", "180.000000", "-180.000001", " -66.749961", "-066.749961",
        "74.764001", "-0.000000", "-74.76400" + BLANKS, "-74.764001  x", "-7.000000" + std::string(9, ' '), "-1000.000000"};
    placelist::GazetteerColumns columns;
    std::string missing;
    ASSERT_EQ(placelist::read_gazetteer_header("GEOID\tNAME\tINTPTLAT\tINTPTLONG", columns, missing), placelist::HeaderKind::gazetteer);
    std::size_t quick = 0;
    for (const bool utf8 : {false, true}) {
        placelist::PlaceFormat format;
        format.utf8 = utf8;
        for (const std::string& name : names)
            for (const std::string& latitude : latitudes)
                for (const std::string& longitude : longitudes)
                    for (const char* line_end : {"", "\r"}) {
                        const std::string line = "34\t" + name + "\t" + latitude + "\t" + longitude + line_end;
                        const auto* const data = reinterpret_cast<const unsigned char*>(line.data());
                        placelist::gazetteer_detail::LineScan scan;
                        placelist::gazetteer_detail::scan_line_plain(data, data + line.size(), scan);
                        const std::string_view fields(line.data(), line.size() - std::strlen(line_end));
                        std::vector<char> room(placelist::BATCH_ROOM);
                        char* const end = placelist::gazetteer_detail::quick_place(fields, scan, columns, format, room.data());
                        if (end == nullptr) continue;
                        ++quick;
                        fixtures::MemoryStream out;
                        placelist::ConsoleReport report(out.file(), stderr);
                        placelist::CensusListing listing("f", "line", format, out.file(), report);
                        listing.encoding = placelist::TextEncoding::utf8;
                        placelist::gazetteer_detail::RecordFields split;
                        placelist::gazetteer_detail::split_record(fields, columns, split);
                        listing.place(split.record);
                        listing.finish();
                        const std::string plain = out.text();
                        ASSERT_EQ(std::string(room.data(), end), plain) << line;
                    }
    }
    // The forms the Census Bureau writes all take the fast path: the first
    // 12 names (UTF-8 of Latin-1's letters, 4096 bytes at most, blanks
    // around), the first 8 latitudes and 8 longitudes, with either line end
    // and in either encoding.
    EXPECT_GE(quick, 12u * 8 * 8 * 2 * 2);
}
