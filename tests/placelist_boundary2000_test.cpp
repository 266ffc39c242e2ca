// The 2000 boundary file pairs: the attribute file's records as other
// tools write them, files that end early, headers that the records belie,
// IDs of any value, names with control characters, and the Census Bureau's
// own state attribute file, end to end through the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cli/console_report.h"
#include "boundary2000/attribute_index.h"
#include "boundary_fixture.h"
#include "boundary2000/file_words.h"
#include "boundary2000/boundary_set.h"
#include "dem_fixture.h"
#include "memory_stream.h"
#include "process.h"
#include "boundary2000/record_pairing.h"

using fixtures::Place;
using namespace placelist;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_program;
using testing_support::TempDir;

namespace {

struct Listing {
    std::string out, err;
    bool failed = false;
};

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

Listing pair(const std::string& base, const std::string& coordinates, const std::string& attributes) {
    BoundarySet set = make_boundary_set(base);
    TextInput coordinate_input, attribute_input;
    open_input(coordinate_input, bytes(coordinates), coordinates.size());
    open_input(attribute_input, bytes(attributes), attributes.size());
    fixtures::MemoryStream out, err;
    placelist::ConsoleReport report(out.file(), err.file());
    const PairingResult result = pair_inputs(set, coordinate_input, attribute_input, out.file(), report);
    EXPECT_EQ(result.output_error, 0);
    return Listing{out.text(), err.text(), result.failed};
}

Place place(long long id, double x, double y, const std::string& name) {
    Place p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.name = name;
    p.vertices = 2;
    return p;
}

const std::vector<Place> NEW_JERSEY = {
    place(12, -74.75, 40.22, "Trenton"),
    place(13, -74.65, 40.35, "Princeton"),
    place(14, -74.17, 40.73, "Newark"),
};
const std::string NEW_JERSEY_LINES =
    "Trenton, 40.220000, 74.750000\n"
    "Princeton, 40.350000, 74.650000\n"
    "Newark, 40.730000, 74.170000\n";

// The lines of `text`, each with its line feed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool is_id_line(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] < '0' || line[first] > '9') return false;
    const std::size_t after = line.find_first_not_of("0123456789", first);
    return after == std::string::npos || line.find_first_not_of(" \t\r\n", after) == std::string::npos;
}

// `attributes` with the leading blank taken off every line of a record
// but its ID line and its name line (at `name_at` after the ID line), as
// other tools write the lines that the format does not read.
std::string without_unused_blanks(const std::string& attributes, std::size_t name_at) {
    std::string out;
    std::size_t place_in_record = 0;
    for (const std::string& line : lines_of(attributes)) {
        place_in_record = is_id_line(line) ? 0 : place_in_record + 1;
        const bool unused = place_in_record != 0 && place_in_record != name_at;
        out += unused && line.rfind(" \"", 0) == 0 ? line.substr(1) : line;
    }
    return out;
}

fixtures::BoundaryOptions layout(bool cs, bool st) {
    fixtures::BoundaryOptions options;
    options.cs = cs;
    options.st = st;
    return options;
}

std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) text += record;
    return text;
}

}  // namespace

// Every line of a record but its ID line is a quoted field, written with
// a leading blank by the Census Bureau and without one by other tools: the
// first record is found either way, and the format reads only the ID and
// name lines. A line that is no quoted field (one that goes on after its
// closing quote, or never closes) does not make a record of what is not.
TEST(AttributeRecords, UnusedLinesWithOrWithoutTheirLeadingBlank) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    struct Layout {
        const char* base;
        bool cs, st;
        std::size_t name_at;
    };
    for (Layout l : {Layout{"pl34", false, false, 3}, Layout{"cs34", true, false, 4}, Layout{"st34", false, true, 2}}) {
        SCOPED_TRACE(l.base);
        const std::string attributes = fixtures::make_attributes(NEW_JERSEY, layout(l.cs, l.st));
        const std::string bare = without_unused_blanks(attributes, l.name_at);
        ASSERT_EQ(bare.find("\n \"34\""), std::string::npos);
        ASSERT_NE(bare.find("\n\"34\""), std::string::npos);
        std::string tabbed = bare;
        for (std::size_t at = tabbed.find("\n\"34\""); at != std::string::npos; at = tabbed.find("\n\"34\"", at + 2))
            tabbed.insert(at + 1, "\t\t");
        std::string crlf = bare;
        for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
        for (const std::string& text : {attributes, bare, tabbed, crlf}) {
            Listing listing = pair(l.base, coordinates, text);
            EXPECT_EQ(listing.out, NEW_JERSEY_LINES) << text.substr(0, 60);
            EXPECT_EQ(listing.err, "");
            EXPECT_FALSE(listing.failed);
        }
    }

    const std::string attributes = fixtures::make_attributes(NEW_JERSEY);
    struct Case {
        const char* name;
        std::string attributes, out, err;
        bool failed;
    };
    const Case cases[] = {
        {"a name line without its blank is still not a quoted name",
         fixtures::replaced(without_unused_blanks(attributes, 3), " \"Trenton\"", "\"Trenton\""),
         "Princeton, 40.350000, 74.650000\nNewark, 40.730000, 74.170000\n",
         "*** \"pl34\": the name line of attribute record 12 is not a quoted name; its place is left out\n", false},
        {"a header of bare fields alone before blank ones",
         fixtures::replaced(attributes, " 0\n \" \"\n \" \"\n", " 0\n\" \"\n\"\"\n"), NEW_JERSEY_LINES, "", false},
        {"an ID line and a field that goes on after its quote", " 5\n\"ab\"cd\n", "",
         "*** \"pl34_d00a.dat\": not an attribute file: it holds no record\n", true},
        {"an ID line and a field that does not close", " 5\n\"abcd\n \"ef\n", "",
         "*** \"pl34_d00a.dat\": not an attribute file: it holds no record\n", true},
        {"an ID line and a line that is not a field", " 5\nx\"ab\"\n", "",
         "*** \"pl34_d00a.dat\": not an attribute file: it holds no record\n", true},
        {"zeros, then an ID line and a bare field past the first MiB",
         std::string(FIRST_RECORD_WITHIN, '\0') + without_unused_blanks(attributes, 3), "",
         "*** \"pl34_d00a.dat\": not an attribute file: no record in its first 1 MiB\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing = pair("pl34", coordinates, c.attributes);
        EXPECT_EQ(listing.out, c.out);
        EXPECT_EQ(listing.err, c.err);
        EXPECT_EQ(listing.failed, c.failed);
    }
}

namespace {

// The plain statements of an attribute line's rules, on the whole line
// (without its line feed).
bool plain_quoted_field(const std::string& line) {
    const std::size_t open = line.find_first_not_of(" \t");
    if (open == std::string::npos || line[open] != '"') return false;
    const std::size_t close = line.find('"', open + 1);
    return close != std::string::npos && line.find_first_not_of(" \t\r", close + 1) == std::string::npos;
}

bool plain_id_line(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return false;
    if (line[at] == '+' || line[at] == '-') ++at;
    if (at == line.size()) return false;
    const std::size_t digits_end = line.find_first_not_of("0123456789", at);
    if (digits_end == at) return false;
    return digits_end == std::string::npos || line.find_first_not_of(" \t\r", digits_end) == std::string::npos;
}

// Whether the line is a quoted name, and its name's bytes.
bool plain_quoted_name(const std::string& line, std::string& name) {
    name.clear();
    if (line.size() < 2 || line[1] != '"') return false;
    const std::size_t close = line.find('"', 2);
    name = line.substr(2, close == std::string::npos ? std::string::npos : close - 2);
    return close != std::string::npos;
}

}  // namespace

// The line reader decides a line's rules a byte at a time at its start and
// by searches after it, across the ends of its buffer: it finds what the
// plain statements find, for lines of blanks, tabs, quotes, digits and
// letters, at every offset around the end of the buffer.
TEST(AttributeLines, QuotedFieldsAsThePlainRuleHasThem) {
    std::mt19937 random(17);
    const char alphabet[] = {' ', ' ', '\t', '"', '"', '"', '\r', 'a', '1', '2', '-'};
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const std::size_t length = random() % 9;
        for (std::size_t k = 0; k < length; ++k) line += alphabet[random() % sizeof alphabet];
        lines.push_back(line);
    }
    for (const char* fixed : {" \"34\"", "\"34\"", "\t\t\"34\" \r", "\"\"", " \"\"", "\"a\"b", "\"a", " 12", "-7\r", "x\"a\""})
        lines.push_back(fixed);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    for (std::size_t pad = INPUT_BUFFER_SIZE - 12; pad <= INPUT_BUFFER_SIZE; ++pad) {
        const std::string padded = std::string(pad, '\n') + text;
        std::FILE* file = fmemopen(const_cast<char*>(padded.data()), padded.size(), "r");
        TextInput input;
        open_input(input, file);
        AttributeLine line;
        for (std::size_t i = 0; i < pad; ++i) ASSERT_TRUE(read_attribute_line(input, line));
        for (const std::string& expected : lines) {
            SCOPED_TRACE(expected);
            std::string name, plain_name;
            ASSERT_TRUE(read_attribute_line(input, line, &name, 1 << 10));
            EXPECT_EQ(line.quoted_field, plain_quoted_field(expected));
            EXPECT_EQ(line.id_line, plain_id_line(expected));
            EXPECT_EQ(line.quoted_name, plain_quoted_name(expected, plain_name));
            if (line.quoted_name) {
                EXPECT_EQ(name, plain_name);
            }
        }
        EXPECT_FALSE(read_attribute_line(input, line));
        std::fclose(file);
    }
}

// A file that ends after the name line of its last record keeps that
// record's place, wherever in the lines after the name it ends (the
// Census Bureau's state file lacks its last line and its last line feed);
// one that ends before or inside the name line loses it, with a word. So
// does one whose record before the last is of another length: the file's
// length is then in doubt.
TEST(AttributeRecords, LastRecordCutAfterItsName) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    const std::string two = "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n";
    struct Layout {
        const char* base;
        bool cs, st;
        int lines;
    };
    for (Layout l : {Layout{"st34", false, true, 6}, Layout{"pl34", false, false, 7}, Layout{"cs34", true, false, 8}}) {
        const std::string attributes = fixtures::make_attributes(NEW_JERSEY, layout(l.cs, l.st)) + "\n";
        const std::size_t last = attributes.rfind(" 14\n");
        const std::size_t name = attributes.find(" \"Newark\"\n", last);
        const std::size_t name_end = name + 10;  // after its line feed
        // From the file cut before record 14, then after its ID's digits.
        for (std::size_t end = last; end <= attributes.size(); end = end == last ? last + 3 : end + 1) {
            SCOPED_TRACE(std::string(l.base) + ": " + attributes.substr(last, end - last));
            const bool kept = end >= name_end - 1;  // the closing quote read
            const auto cut_lines = static_cast<int>(std::count(attributes.begin() + static_cast<long>(last),
                                                               attributes.begin() + static_cast<long>(end), '\n')) +
                                   (end > last && attributes[end - 1] != '\n' ? 1 : 0);
            Listing listing = pair(l.base, coordinates, attributes.substr(0, end));
            if (end == last) {  // record 14 is not there
                EXPECT_EQ(listing.out, two);
                EXPECT_EQ(listing.err, "*** \"" + std::string(l.base) + "\": no attribute record for ID 14\n");
            } else if (kept) {
                EXPECT_EQ(listing.out, NEW_JERSEY_LINES);
                EXPECT_EQ(listing.err, "");
            } else {
                EXPECT_EQ(listing.out, two);
                EXPECT_EQ(listing.err, "*** \"" + std::string(l.base) + "\": attribute record 14 has " +
                                           std::to_string(cut_lines) + (cut_lines == 1 ? " line" : " lines") +
                                           ", not " + std::to_string(l.lines) + "; its place is left out\n");
            }
            EXPECT_FALSE(listing.failed);
        }
    }
    // The record before the last one line short: the last, cut after its
    // name, is not believed either.
    std::vector<std::string> records = fixtures::attribute_records(NEW_JERSEY, layout(false, true));
    records[2] = fixtures::replaced(records[2], " \"34\"\n \"state\"\n", " \"34\"\n");
    std::string text = joined(records);
    text = text.substr(0, text.rfind(" \"34\"\n"));
    Listing listing = pair("st34", coordinates, text);
    EXPECT_EQ(listing.out, "Trenton, 40.220000, 74.750000\n");
    EXPECT_EQ(listing.err,
              "*** \"st34\": attribute record 13 has 5 lines, not 6; its place is left out\n"
              "*** \"st34\": attribute record 14 has 3 lines, not 6; its place is left out\n");
}

// Records are found by their ID lines. Where every record (but the last,
// which a cut file leaves short) has one length and the header record says
// another, the records are believed, with a warning; where they disagree
// among themselves, or only one record stands, the header is.
TEST(AttributeRecords, RecordsThatAllBelieTheHeader) {
    std::vector<Place> many;
    for (int id = 1; id <= 178; ++id) many.push_back(place(id, -74.0 - id / 1000.0, 40.0 + id / 1000.0, "Place " + std::to_string(id)));
    const std::string coordinates = fixtures::make_coordinates(many);
    std::string all_lines;
    for (const Place& p : many) {
        char line[80];
        std::snprintf(line, sizeof line, "%s, %f, %f\n", p.name.c_str(), p.y, -p.x);
        all_lines += line;
    }
    const std::vector<std::string> records = fixtures::attribute_records(many);  // 7 lines each
    const std::string body = joined({records.begin() + 1, records.end()});
    auto header = [](int lines) {
        std::string text = " 0\n";
        for (int i = 1; i < lines; ++i) text += " \" \"\n";
        return text;
    };
    auto believed = [](int header_lines) {
        return "*** \"pl34\": the attribute file's header record has " + std::to_string(header_lines) +
               " lines, but every record has 7; read as 7\n";
    };
    for (int header_lines : {5, 6, 8, 9, 16}) {
        SCOPED_TRACE(header_lines);
        Listing listing = pair("pl34", coordinates, header(header_lines) + body);
        EXPECT_EQ(listing.out, all_lines);
        EXPECT_EQ(listing.err, believed(header_lines));
        // The last record cut after its name does not spoil the agreement.
        const std::string cut = header(header_lines) + body.substr(0, body.rfind("\"Place 178\"") + 11);
        listing = pair("pl34", coordinates, cut);
        EXPECT_EQ(listing.out, all_lines);
        EXPECT_EQ(listing.err, believed(header_lines));
    }
    // One record of 8 lines among them: the header of 8 stands, and that
    // record is read as it says.
    std::vector<std::string> one_long = records;
    one_long[50] += " \"extra\"\n";
    one_long[0] = header(8);
    Listing listing = pair("pl34", coordinates, joined(one_long));
    EXPECT_EQ(listing.out, "34, 40.050000, 74.050000\n");
    EXPECT_NE(listing.err.find("*** \"pl34\": attribute record 1 has 7 lines, not 8; its place is left out\n"),
              std::string::npos);
    EXPECT_EQ(listing.err.find("header record"), std::string::npos);
    // A header of 8 and a single record of 7: nothing to believe over it.
    listing = pair("pl34", fixtures::make_coordinates({many[0]}), header(8) + records[1]);
    EXPECT_EQ(listing.out, "");
    EXPECT_EQ(listing.err, "*** \"pl34\": attribute record 1 has 7 lines, not 8; its place is left out\n");
}

// The index is a sorted array of IDs: any IDs, in any order, repeated or
// not, are found; the skipped records are told of in file order.
TEST(AttributeRecords, IdsOfAnyValueInAnyOrder) {
    std::vector<Place> places;
    std::mt19937_64 random(5);
    for (int i = 0; i < 30000; ++i) {
        // IDs that share their low 40 bits, small ones and random ones.
        const long long id = i % 3 == 0   ? static_cast<long long>((static_cast<unsigned long long>(i) + 1) << 40)
                             : i % 3 == 1 ? -(i + 1)
                                          : static_cast<long long>(random() >> 1) + 1;
        places.push_back(place(id, -74.0, 40.0, "P" + std::to_string(i)));
    }
    std::vector<std::string> records = fixtures::attribute_records(places);
    std::shuffle(records.begin() + 1, records.end(), random);
    // Repeats and an ID out of range, among them.
    const std::string again = fixtures::replaced(records[100], "\"P", "\"again P");
    records.insert(records.begin() + 200, again);
    records.insert(records.begin() + 300, " 99999999999999999999\n \"34\"\n \"34\"\n \"X\"\n \"34\"\n \"city\"\n \"city\"\n");
    records.insert(records.begin() + 400, again);
    const std::string text = joined(records);
    TextInput input;
    open_input(input, bytes(text), text.size());
    AttributeIndex index;
    fixtures::MemoryStream err;
    placelist::ConsoleReport report(stdout, err.file());
    ASSERT_TRUE(index_attributes(make_boundary_set("pl34"), input, index, report));
    const long long repeated = std::stoll(again.substr(1, again.find('\n') - 1));
    const std::string told = "*** \"pl34\": attribute record " + std::to_string(repeated) + " appears again; the first is kept\n";
    EXPECT_EQ(err.text(), told + "*** \"pl34\": an attribute record whose ID is out of range is skipped\n" + told);
    ASSERT_EQ(index.records.size(), places.size());
    for (const Place& p : places) {
        AttributeRecord* record = find_record(index, p.id);
        ASSERT_NE(record, nullptr) << p.id;
        EXPECT_EQ(record_name(index, *record), p.name);
    }
    for (long long absent : std::vector<long long>{0, 1LL << 41 | 1, -30001, INT64_MAX, INT64_MIN})
        EXPECT_EQ(find_record(index, absent), nullptr);
}

// A coordinate ID beyond 64 bits is no ID of any attribute record: it is
// refused, told of by its text, and costs its own place alone.
TEST(CoordinateRecords, IdsBeyondSixtyFourBits) {
    const std::vector<Place> two = {place(12, -74.75, 40.22, "Trenton"), place(13, -74.65, 40.35, "Princeton")};
    const std::string attributes = fixtures::make_attributes(two) +
                                   "\n 9223372036854775807\n \"34\"\n \"34\"\n \"Maxville\"\n \"34\"\n \"city\"\n \"city\"";
    const std::string first = fixtures::coordinate_record(two[0]);
    const std::string second = fixtures::coordinate_record(two[1]);
    const std::string digits100(100, '9');
    auto refused = [](const std::string& text) {
        return "*** \"pl34\": the ID of coordinate record " + text + " is out of range; its place is left out\n";
    };
    const std::string maxville_unpaired = "*** \"pl34\": attribute record 9223372036854775807 has no coordinate record\n";
    struct Case {
        const char* name;
        std::string coordinates, out, err;
        bool failed;
    };
    const Case cases[] = {
        {"20 digits", first + "99999999999999999999 -0.745E+02 0.400E+02\n-0.745E+02 0.400E+02\nEND\n" + second + "END\n",
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n",
         refused("99999999999999999999") + maxville_unpaired, false},
        {"negative", first + "-99999999999999999999 -0.745E+02 0.400E+02 END\n" + second,
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n",
         refused("-99999999999999999999") + maxville_unpaired, false},
        {"100 digits", first + digits100 + " -0.745E+02 0.400E+02 END\n" + second,
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n",
         refused(std::string(40, '9') + "...") + maxville_unpaired, false},
        {"the largest ID is in range", first + "9223372036854775807 -0.745E+02 0.400E+02 END\n" + second,
         "Trenton, 40.220000, 74.750000\nMaxville, 40.000000, 74.500000\nPrinceton, 40.350000, 74.650000\n", "", false},
        {"first in the file, without a label point", "99999999999999999999 END\n" + first + second,
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n",
         refused("99999999999999999999") + maxville_unpaired, false},
        {"the file cut in its outline", first + "99999999999999999999 -0.745E+02 0.400E+02\n-0.745E+02",
         "Trenton, 40.220000, 74.750000\n",
         refused("99999999999999999999") +
             "*** \"pl34_d00.dat\": the file ends inside the outline of ID 99999999999999999999, before its END: it is "
             "cut short\n*** \"pl34\": attribute record 13 has no coordinate record\n" +
             maxville_unpaired,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing = pair("pl34", c.coordinates, attributes);
        EXPECT_EQ(listing.out, c.out);
        EXPECT_EQ(listing.err, c.err);
        EXPECT_EQ(listing.failed, c.failed);
    }
}

// A name with a control character (a NUL, a tab, a carriage return inside
// its quotes, an escape, DEL) costs its record, told of as the other
// readers tell of it (control_character_at is every reader's rule): C1's
// too (0x80 to 0x9F, which Latin-1 gives no letter); Latin-1's letters from
// 0xA0 up are a name's.
TEST(AttributeRecords, NamesWithControlCharacters) {
    struct Case {
        std::string name;
        std::string told;  // "" for a name that is printed
    };
    const std::string control = "holds a control character (";
    const Case cases[] = {
        {std::string("Tren\0ton", 8), control + "\\x00)"},
        {"\tTrenton", control + "\\x09)"},
        {"Trenton\t", control + "\\x09)"},
        {"Tren\rton", "holds a line end"},
        {"\x1b]0;owned\x07", control + "\\x1b)"},
        {"Del\x7f", control + "\\x7f)"},
        {std::string(5000, 'n') + "\x01", ""},  // past the 4096 bytes kept
        {"Ca\xf1on City", ""},
        {"No\xa0" "break", ""},
        {"Next\x85Line", control + "\\x85)"},
        {"\xff\xdf", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        const std::vector<Place> places = {place(1, -74.75, 40.22, c.name), place(2, -74.65, 40.35, "Princeton")};
        Listing listing = pair("pl34", fixtures::make_coordinates(places), fixtures::make_attributes(places));
        if (c.told.empty()) {
            const std::string kept = c.name.substr(0, NAME_LIMIT);
            EXPECT_EQ(listing.out, kept + ", 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n");
            EXPECT_EQ(listing.err, kept.size() < c.name.size()
                                       ? "*** \"pl34\": the name of attribute record 1 is cut to 4096 bytes\n"
                                       : "");
        } else {
            EXPECT_EQ(listing.out, "Princeton, 40.350000, 74.650000\n");
            EXPECT_EQ(listing.err, "*** \"pl34\": the name of attribute record 1 " + c.told + "; its place is left out\n");
        }
    }
}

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
    const std::vector<std::string> lines = lines_of(text);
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
        set.coordinates += fixtures::coordinate_record(place(record.id, x, y, ""));
        if (record.id == 100) set.coordinates += fixtures::coordinate_record(place(-99999, -70.0, 40.0, ""));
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
