// The readers held to the Census Bureau's own files (tests/data/census and
// tests/data/boundary2000, SOURCES.md there), each against a reading of
// its own (the layout's columns, a split of the fields, GDAL's).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "boundary2000/attribute_index.h"
#include "census/gazetteer.h"
#include "compressed_fixture.h"
#include "dem_fixture.h"
#include "gazetteer_fixture.h"
#include "message_text.h"
#include "place/place_line.h"
#include "placelist_tests.h"

using namespace placelist;
using testing_support::find_on_path;
using testing_support::first_difference;
using testing_support::read_file;
using namespace placelist_tests;

namespace {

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

namespace {

// The Census Bureau's 2000 state attribute file, whole.
const std::string STATE_ATTRIBUTES = std::string(BOUNDARY2000_DATA) + "/st99_d00a.dat";

struct StateRecord {
    long long id;
    std::string name;
};

// The records of a state attribute file by its layout alone: a record
// begins at a line that holds an integer, and its name is the second
// line after it, between its quotes.
std::vector<StateRecord> read_state_layout(const std::string& text) {
    std::vector<StateRecord> records;
    const std::vector<std::string> lines = lines_with_feeds(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_id_line(lines[i])) continue;
        const std::string& name = lines.at(i + 2);
        const std::size_t open = name.find('"');
        const std::size_t close = name.rfind('"');
        records.push_back(StateRecord{std::stoll(lines[i]), name.substr(open + 1, close - open - 1)});
    }
    return records;
}

// A coordinate record for each record of the attribute file but the
// header, in ID order, and a hole of ID -99999 among them: label points
// made from the ID.
struct StateSet {
    std::string coordinates, lines;
};
StateSet state_set(const std::vector<StateRecord>& records) {
    StateSet set;
    for (const StateRecord& record : records) {
        if (record.id == 0) continue;
        const double x = -(60.0 + static_cast<double>(record.id) * 0.375);
        const double y = 10.0 + static_cast<double>(record.id) * 0.25;
        set.coordinates += fixtures::coordinate_record(place_of_two_vertices(record.id, x, y, ""));
        if (record.id == 100) set.coordinates += fixtures::coordinate_record(place_of_two_vertices(-99999, -70.0, 40.0, ""));
        if (record.name.empty() || record.name[0] == ' ') continue;
        char line[120];
        std::snprintf(line, sizeof line, "%s, %f, %f\n", record.name.c_str(), y, -x);
        set.lines += line;
    }
    set.coordinates += "END\n";
    return set;
}

}  // namespace

// The real state file: 273 records, the last of them Puerto Rico's, which
// lacks its last line and ends without a line feed. Every state's records
// are listed, Puerto Rico's too, as its layout reads; so they are where the
// file's unused lines lose their blank, and where its header record is
// one line longer than its records.
TEST(RealBoundaryFiles, StateAttributesOfTheCensusBureau) {
    const std::string attributes = testing_support::read_file(STATE_ATTRIBUTES);
    ASSERT_EQ(attributes.size(), 9623u);
    ASSERT_EQ(attributes.substr(attributes.size() - 10), "\"01\"\n \" \" ");
    const std::vector<StateRecord> records = read_state_layout(attributes);
    ASSERT_EQ(records.size(), 274u);  // the header and 273 records
    ASSERT_EQ(records.back().id, 273);
    ASSERT_EQ(records.back().name, "Puerto Rico");
    const StateSet set = state_set(records);
    ASSERT_EQ(std::count(set.lines.begin(), set.lines.end(), '\n'), 273);

    ASSERT_NE(without_unused_blanks(attributes, 2).find("\n\"02\"\n \"Alaska\"\n\"01\"\n\" \"\n"), std::string::npos);
    std::string longer_header = attributes;
    longer_header.insert(longer_header.find("\n 1\n") + 1, " \" \"\n");
    struct Case {
        const char* name;
        std::string attributes, err;
    };
    const Case cases[] = {
        {"as published", attributes, ""},
        {"unused lines without their blank", without_unused_blanks(attributes, 2), ""},
        {"a header record of 7 lines", longer_header,
         "*** \"st99\": the attribute file's header record has 7 lines, but every record has 6; read as 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fixtures::write_file(dir / "st99_d00.dat", set.coordinates);
        fixtures::write_file(dir / "st99_d00a.dat", c.attributes);
        ProcessOptions options;
        options.directory = dir.path();
        ProcessResult run = run_program({PLACELIST_PROGRAM, "st99"}, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(testing_support::first_difference(run.out, set.lines), "");
        EXPECT_NE(run.out.find("\nPuerto Rico, 78.250000, 162.375000\n"), std::string::npos);
    }
}

// The 2000 Gazetteer place and county files, as the Census Bureau wrote
// them (fixed columns, Latin-1), give a place line for each record: the
// name without its padding, the point from its columns; with --utf8 the
// Latin-1 names (Puerto Rico's) in UTF-8; and the same with CR LF lines
// and with carriage returns alone.
TEST(RealFiles, Gazetteer2000FilesByTheirColumns) {
    TempDir dir;
    for (const FixedFile& c : {FixedFile{"places2k_cut.txt", 300, 10, 73, 144}, FixedFile{"county2k_cut.txt", 200, 8, 71, 142}}) {
        SCOPED_TRACE(c.file);
        const std::string path = CENSUS_DIR + "/" + c.file;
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
    std::vector<std::string> lines = lines_of(read_file(CENSUS_DIR + "/places2k_cut.txt"));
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
    const std::string table = CENSUS_DIR + "/tl_2010_11_tract10.dbf";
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
    const std::string table = read_file(CENSUS_DIR + "/tl_2010_11_tract10.dbf");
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
    const std::string all = run_placelist({CENSUS_DIR + "/tl_2010_11_tract10.dbf"}).out;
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
