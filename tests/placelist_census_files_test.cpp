// The Census files placelist reads held to the Census Bureau's own files
// (tests/data/census, SOURCES.md there), each against a reading of its
// own (the layout's columns, a split of the fields, GDAL's), and the
// rules every input's records share: control characters in names, the
// separators and line ends of the Gazetteer files, a damaged table's
// header, the bounds of what a zip's entry holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compressed_fixture.h"
#include "dem_fixture.h"
#include "cli/console_report.h"
#include "census/gazetteer.h"
#include "gazetteer_fixture.h"
#include "memory_stream.h"
#include "message_text.h"
#include "place/place_line.h"
#include "process.h"

using testing_support::find_on_path;
using testing_support::first_difference;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

const std::string DATA = CENSUS_DATA;

ProcessResult run_placelist(const std::vector<std::string>& args, const std::string& directory = "") {
    std::vector<std::string> argv = {PLACELIST_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.directory = directory;
    return run_program(argv, options);
}

// "%s, %f, %f\n" of a name and a point's text, the longitude west-positive.
std::string place_line(const std::string& name, const std::string& latitude, const std::string& longitude) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, ", %f, %f\n", std::strtod(latitude.c_str(), nullptr),
                  -std::strtod(longitude.c_str(), nullptr));
    return name + numbers;
}

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string latin1_to_utf8(const std::string& text) {
    std::string utf8;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The place lines of a file of the 2000 Gazetteer's fixed columns, by the
// Census Bureau's layout (columns from 1): the name's, the latitude's and
// the longitude's first and last.
std::string fixed_columns_lines(const std::string& text, std::size_t name_first, std::size_t name_last,
                                std::size_t latitude_first, bool utf8) {
    std::string expected;
    for (const std::string& line : lines_of(text)) {
        std::string name = without_trailing_blanks(line.substr(name_first - 1, name_last - name_first + 1));
        if (utf8) name = latin1_to_utf8(name);
        expected += place_line(name, line.substr(latitude_first - 1, 10), line.substr(latitude_first + 9, 11));
    }
    return expected;
}

struct FixedFile {
    const char* file;
    std::size_t records, name_first, name_last, latitude_first;
};

}  // namespace

// The 2000 Gazetteer place and county files, as the Census Bureau wrote
// them (fixed columns, Latin-1), give a place line for each record: the
// name without its padding, the point from its columns; with --utf8 the
// Latin-1 names (Puerto Rico's) in UTF-8; and the same with CR LF lines
// and with carriage returns alone.
TEST(RealFiles, Gazetteer2000FilesByTheirColumns) {
    TempDir dir;
    for (const FixedFile& c : {FixedFile{"places2k_cut.txt", 300, 10, 73, 144}, FixedFile{"county2k_cut.txt", 200, 8, 71, 142}}) {
        SCOPED_TRACE(c.file);
        const std::string path = DATA + "/" + c.file;
        const std::string text = read_file(path);
        ASSERT_EQ(lines_of(text).size(), c.records);
        const std::string expected = fixed_columns_lines(text, c.name_first, c.name_last, c.latitude_first, false);
        for (const bool utf8 : {false, true}) {
            const ProcessResult run = utf8 ? run_placelist({"--utf8", path}) : run_placelist({path});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(first_difference(run.out, utf8 ? fixed_columns_lines(text, c.name_first, c.name_last, c.latitude_first, true)
                                                     : expected),
                      "");
            EXPECT_EQ(run.err, "");
        }
        std::string crlf, cr;
        for (const std::string& line : lines_of(text)) {
            crlf += line + "\r\n";
            cr += line + "\r";
        }
        fixtures::write_file(dir / "crlf.txt", crlf);
        fixtures::write_file(dir / "cr.txt", cr);
        for (const char* variant : {"crlf.txt", "cr.txt"}) {
            const ProcessResult run = run_placelist({dir / variant});
            EXPECT_EQ(run.status, 0) << variant;
            EXPECT_EQ(first_difference(run.out, expected), "") << variant;
            EXPECT_EQ(run.err, "") << variant;
        }
        // Zipped, as the Census Bureau distributed them (places2k.zip).
        fixtures::write_file(dir / "f.zip", fixtures::make_zip({fixtures::ZipEntry(c.file, text)}));
        const ProcessResult zipped = run_placelist({dir / "f.zip"});
        EXPECT_EQ(zipped.status, 0);
        EXPECT_EQ(first_difference(zipped.out, expected), "");
        EXPECT_EQ(zipped.err, "");
    }
}

// A damaged record of a 2000 file costs its own place, told of by its line
// or its codes; the file is read to its end.
TEST(RealFiles, Gazetteer2000DamagedRecords) {
    TempDir dir;
    std::vector<std::string> lines = lines_of(read_file(DATA + "/places2k_cut.txt"));
    lines.resize(6);
    lines[1].erase(20, 1);                  // a character short
    lines[2].replace(143, 10, " 95.000000");  // off the earth
    lines[3].replace(9, 64, std::string(64, ' '));
    lines[4][12] = '\0';                    // a NUL in the name
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    fixtures::write_file(dir / "places2k.txt", text);
    const ProcessResult run = run_placelist({"places2k.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, fixed_columns_lines(lines[0] + "\n" + lines[5] + "\n", 10, 73, 144, false));
    EXPECT_EQ(run.err,
              "*** \"places2k.txt\": line 2: 163 characters where a record of a 2000 Gazetteer place file has 164; no place line\n"
              "*** \"places2k.txt\": GEOID 0100484: its point is out of range (INTPTLAT \"95.000000\", INTPTLONG \"-87.177851\"); "
              "no place line\n"
              "*** \"places2k.txt\": GEOID 0100676: no name; no place line\n"
              "*** \"places2k.txt\": GEOID 0100820: its name holds a control character (\\x00); no place line\n");
}

// A real TIGER/Line table (the 2010 census tracts of the District of
// Columbia: NAME10, INTPTLAT10, INTPTLON10, no .cpg) gives the lines GDAL's
// own reading of it gives.
TEST(RealFiles, TigerTableAsGdalReadsIt) {
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) || run_program({python, "-c", "from osgeo import ogr"}).status != 0)
        GTEST_SKIP() << "python3-gdal is not installed";
    const std::string table = DATA + "/tl_2010_11_tract10.dbf";
    const ProcessResult gdal = run_program(
        {python, "-c",
         "import sys\nfrom osgeo import ogr\ntable = ogr.Open(sys.argv[1])\nlayer = table.GetLayer(0)\n"
         "for f in layer:\n"
         "    sys.stdout.write('%s, %f, %f\\n' % (f.GetField('NAME10'), float(f.GetField('INTPTLAT10')), "
         "-float(f.GetField('INTPTLON10'))))\n",
         table});
    ASSERT_EQ(gdal.status, 0) << gdal.err;
    ASSERT_EQ(lines_of(gdal.out).size(), 179u);
    const ProcessResult run = run_placelist({table});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(first_difference(run.out, gdal.out), "");
    EXPECT_EQ(run.err, "");
}

// The same table's header damaged as a writer may damage it: a header
// length a byte short (every record read a byte out of place), a record
// length that disagrees with the fields, a record count short of the
// records held, one of 2^32 - 1, and a name holding a NUL.
TEST(RealFiles, TigerTableWithItsHeaderDamaged) {
    TempDir dir;
    const std::string table = read_file(DATA + "/tl_2010_11_tract10.dbf");
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(table[at]) | static_cast<unsigned char>(table[at + 1]) << 8); };
    const unsigned header = u16(8), record = u16(10);
    ASSERT_EQ(header, 417u);
    ASSERT_EQ(record, 107u);
    auto with = [&](std::size_t at, std::initializer_list<unsigned char> bytes) {
        std::string damaged = table;
        for (const unsigned char b : bytes) damaged[at++] = static_cast<char>(b);
        return damaged;
    };
    fixtures::write_file(dir / "short_header.dbf", with(8, {static_cast<unsigned char>((header - 1) & 0xFF), static_cast<unsigned char>((header - 1) >> 8)}));
    fixtures::write_file(dir / "long_header.dbf", with(8, {static_cast<unsigned char>((header + 1) & 0xFF), static_cast<unsigned char>((header + 1) >> 8)}));
    fixtures::write_file(dir / "record_length.dbf", with(10, {static_cast<unsigned char>(record - 1), 0}));
    fixtures::write_file(dir / "count_short.dbf", with(4, {177, 0, 0, 0}));
    fixtures::write_file(dir / "count_huge.dbf", with(4, {0xFF, 0xFF, 0xFF, 0xFF}));
    // The first record's NAME10 field (its offset from GDAL's layout:
    // STATEFP10 2, COUNTYFP10 3, TRACTCE10 6, GEOID10 11, NAME10 7).
    std::string nul = table;
    const std::size_t name_at = header + 1 + 2 + 3 + 6 + 11;
    nul[name_at + 1] = '\0';
    fixtures::write_file(dir / "nul.dbf", nul);
    // NULs padding a field, as some writers pad it, are no part of it.
    std::string padded = table;
    for (std::size_t i = name_at; i < name_at + 7; ++i)
        if (padded[i] == ' ') padded[i] = '\0';
    fixtures::write_file(dir / "padded.dbf", padded);
    const std::string all = run_placelist({DATA + "/tl_2010_11_tract10.dbf"}).out;
    const std::vector<std::string> lines = lines_of(all);
    std::string first_177, but_first;
    for (std::size_t i = 0; i < 177; ++i) first_177 += lines[i] + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) but_first += lines[i] + "\n";
    const std::string geoid = table.substr(header + 1 + 2 + 3 + 6, 11);
    struct Case {
        const char* file;
        int status;
        std::string out, err;
    };
    for (const Case& c : std::vector<Case>{
             {"short_header.dbf", 1, "",
              "*** \"short_header.dbf\": a dBase table whose header says its records begin at byte 416, before the end of "
              "its field descriptors at byte 417: every record would be read out of place; it is damaged\n"},
             {"long_header.dbf", 1, "",
              "*** \"long_header.dbf\": a dBase table whose first record does not begin where its header says (byte 418 "
              "is no record's deletion flag): it is damaged\n"},
             {"record_length.dbf", 1, "",
              "*** \"record_length.dbf\": a dBase table whose header says a record is 106 bytes, where its fields make "
              "107: its records would be read out of place; it is damaged\n"},
             {"count_short.dbf", 1, first_177,
              "*** \"count_short.dbf\": the table holds 2 more records after the 177 its header counts, which are not "
              "listed: its header's count is short\n"},
             {"count_huge.dbf", 1, all,
              "*** \"count_huge.dbf\": the table ends in record 180 of the 4294967295 its header counts: it is cut short\n"},
             {"nul.dbf", 0, but_first,
              "*** \"nul.dbf\": GEOID " + geoid + ": its name holds a control character (\\x00); no place line\n"},
             {"padded.dbf", 0, all, ""},
         }) {
        SCOPED_TRACE(c.file);
        const ProcessResult run = run_placelist({c.file}, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(first_difference(run.out, c.out), "");
        EXPECT_EQ(run.err, c.err);
    }
}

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
        placelist::TextInput input;
        placelist::open_input(input, reinterpret_cast<const unsigned char*>(body.data()), body.size());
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
            const bool utf8 = encoding == TextEncoding::utf8 && valid_utf8(name);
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

// A zip's Gazetteer entry of many damaged lines holds its first 1000
// messages and tells of the rest in one line, before the file's count of
// names written with "?"; unzipped, every message is shown.
TEST(CensusFiles, HeldMessagesOfAZipEntryAreBounded) {
    TempDir dir;
    std::string text = "GEOID\tNAME\tINTPTLAT\tINTPTLONG\n3400000\t\xCA\xBB" "Aiea\t21.4\t-157.9\n";
    for (int i = 0; i < 1500; ++i) text += "3400001\tx\n";
    fixtures::write_file(dir / "bad.txt", text);
    fixtures::write_file(dir / "bad.zip", fixtures::make_zip({fixtures::ZipEntry("bad.txt", text)}));
    const ProcessResult plain = run_placelist({"bad.txt"}, dir.path());
    EXPECT_EQ(lines_of(plain.err).size(), 1501u);
    const ProcessResult zipped = run_placelist({"bad.zip"}, dir.path());
    EXPECT_EQ(zipped.status, 0);
    EXPECT_EQ(zipped.out, "?Aiea, 21.400000, 157.900000\n");
    const std::vector<std::string> lines = lines_of(zipped.err);
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines[0] + "\n", "*** \"bad.zip/bad.txt\": line 3 (GEOID 3400001): 2 fields where the header names 4; no place line\n");
    EXPECT_EQ(lines[999] + "\n", "*** \"bad.zip/bad.txt\": line 1002 (GEOID 3400001): 2 fields where the header names 4; no place line\n");
    EXPECT_EQ(lines[1000], "*** \"bad.zip/bad.txt\": and 500 more messages of its records, not shown: placelist shows the first 1000 "
                           "of a zip's entry, held until its checksum is checked (unzipped, it shows them all)");
    EXPECT_EQ(lines[1001], "*** \"bad.zip/bad.txt\": 1 name holds characters that Latin-1 cannot: each is written as \"?\" "
                           "(--utf8 writes them as they are)");
}

// A .cpg in a zip larger than a .cpg is passed over with a word, and the
// table read as one without a .cpg; the zip's other entries are read.
TEST(CensusFiles, OversizedCodePageInAZipIsPassedOver) {
    TempDir dir;
    const std::string table = read_file(DATA + "/tl_2010_11_tract10.dbf");
    const std::string gazetteer = "GEOID\tNAME\tINTPTLAT\tINTPTLONG\n3474000\tTrenton city\t40.223749\t-74.764001\n";
    fixtures::write_file(dir / "t.zip", fixtures::make_zip({fixtures::ZipEntry("t.dbf", table),
                                                            fixtures::ZipEntry("t.cpg", std::string(5000, 'x')),
                                                            fixtures::ZipEntry("g.txt", gazetteer)}));
    const ProcessResult run = run_placelist({"t.zip"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, run_placelist({DATA + "/tl_2010_11_tract10.dbf"}).out + "Trenton city, 40.223749, 74.764001\n");
    EXPECT_EQ(run.err, "*** \"t.zip/t.dbf\": its .cpg \"t.cpg\" holds 5000 bytes, more than the 4 KiB a .cpg's name of an "
                       "encoding takes: it is passed over, and the table is read as one without a .cpg\n");
}
