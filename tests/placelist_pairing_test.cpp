// The parts of placelist in process: the set's names, the coordinate
// file's numbers and words, the attribute file's lines and index, and the
// pairing of the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "cli/console_report.h"
#include "boundary2000/attribute_index.h"
#include "boundary_fixture.h"
#include "boundary2000/file_words.h"
#include "boundary2000/boundary_set.h"
#include "boundary2000/record_pairing.h"

using fixtures::inserted;
using fixtures::replaced;
using fixtures::with;
using namespace placelist;
using fixtures::Place;

namespace {

struct Listing {
    std::string out, err;
    bool failed = false;
};

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

Listing pair(const std::string& base, const std::string& coordinates, const std::string& attributes,
             const PlaceFormat& format = {}) {
    BoundarySet set = make_boundary_set(base);
    TextInput coordinate_input, attribute_input;
    open_input(coordinate_input, bytes(coordinates), coordinates.size());
    open_input(attribute_input, bytes(attributes), attributes.size());
    fixtures::MemoryStream out, err;
    placelist::ConsoleReport report(out.file(), err.file());
    const PairingResult result = pair_inputs(set, coordinate_input, attribute_input, out.file(), report, format);
    EXPECT_EQ(result.output_error, 0);
    return Listing{out.text(), err.text(), result.failed};
}

Place place(long long id, double x, double y, const std::string& name) {
    Place p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.name = name;
    return p;
}

const std::vector<Place> NEW_JERSEY = {
    place(12, -74.75, 40.22, "Trenton"),
    place(-99999, -74.7, 40.2, ""),
    place(13, -74.65, 40.35, "Princeton"),
    place(14, -105.23, 38.44, "Ca\xf1on City"),
};
const std::string NEW_JERSEY_LINES =
    "Trenton, 40.220000, 74.750000\n"
    "Princeton, 40.350000, 74.650000\n"
    "Ca\xf1on City, 38.440000, 105.230000\n";

// The attribute records of `places` as the fixture writes them, with
// `line` put in place of every line that starts with `from`.
std::string attributes_with(const std::vector<Place>& places, const std::string& from, const std::string& line,
                            bool cs = false) {
    fixtures::BoundaryOptions options;
    options.cs = cs;
    std::string text = fixtures::make_attributes(places, options);
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + line.size())) {
        std::size_t end = text.find('\n', at);
        text.replace(at, (end == std::string::npos ? text.size() : end) - at, line);
    }
    return text;
}

std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) text += record;
    return text;
}

}  // namespace

TEST(BoundarySet, NamesAndLayoutsByBaseName) {
    struct Case {
        const char* base;
        bool cs;
        int lines;
    };
    for (Case c : {Case{"pl34", false, 7}, Case{"cs34", true, 8}, Case{"st99", false, 6}, Case{"data/cs34", true, 8},
                   Case{"data/st34", false, 6}, Case{"cs/pl34", false, 7}, Case{"st/cs34", true, 8},
                   Case{"./data/cs", true, 8}, Case{"c", false, 7}, Case{"Cs34", false, 7}, Case{"ST99", false, 7}}) {
        BoundarySet set = make_boundary_set(c.base);
        EXPECT_EQ(set.cs_set, c.cs) << c.base;
        EXPECT_EQ(set.attribute_lines_per_record, c.lines) << c.base;
        EXPECT_EQ(set.attribute_name, std::string(c.base) + "_d00a.dat");
        EXPECT_EQ(set.coordinate_name, std::string(c.base) + "_d00.dat");
    }
    std::string long_base(300, 'x');
    EXPECT_EQ(make_boundary_set(long_base).coordinate_name, long_base + "_d00.dat");
}

// A file of the set names it as its base name does.
TEST(BoundarySet, EitherFileNamesItsSet) {
    struct Case {
        const char* operand;
        const char* base;
    };
    for (Case c : {Case{"pl34", "pl34"}, Case{"pl34_d00.dat", "pl34"}, Case{"pl34_d00a.dat", "pl34"},
                   Case{"data/cs34_d00.dat", "data/cs34"}, Case{"pl34_d00.dat_d00a.dat", "pl34_d00.dat"},
                   Case{"pl34_d00.da", "pl34_d00.da"}, Case{"pl34_D00.DAT", "pl34_D00.DAT"}, Case{"_d00.dat", ""}}) {
        BoundarySet set = boundary_set_for(c.operand);
        EXPECT_EQ(set.base, c.base) << c.operand;
        EXPECT_EQ(set.coordinate_name, std::string(c.base) + "_d00.dat");
    }
    EXPECT_TRUE(boundary_set_for("data/cs34_d00a.dat").cs_set);
    EXPECT_EQ(boundary_set_for("st99_d00.dat").attribute_lines_per_record, 6);
}

// Cases that differ only in their data: the coordinate and attribute texts
// of one set, and what the walk writes.
TEST(RecordPairing, PlaceLines) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    const std::string attributes = fixtures::make_attributes(NEW_JERSEY);
    fixtures::BoundaryOptions cs;
    cs.cs = true;
    fixtures::BoundaryOptions with_final_feed;
    with_final_feed.final_line_feed = true;
    fixtures::BoundaryOptions no_closing_end;
    no_closing_end.closing_end = false;
    const std::string long_code(200, '7');
    std::string crlf = attributes;
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    std::string crlf_coordinates = coordinates;
    for (std::size_t at = crlf_coordinates.find('\n'); at != std::string::npos; at = crlf_coordinates.find('\n', at + 2))
        crlf_coordinates.insert(at, "\r");

    struct Case {
        const char* name;
        std::string base, coordinates, attributes, out, err;
    };
    const Case cases[] = {
        {"a set", "pl34", coordinates, attributes, NEW_JERSEY_LINES, ""},
        {"a cs set", "cs34", coordinates, fixtures::make_attributes(NEW_JERSEY, cs), NEW_JERSEY_LINES, ""},
        {"final line feed", "pl34", coordinates, fixtures::make_attributes(NEW_JERSEY, with_final_feed),
         NEW_JERSEY_LINES, ""},
        {"no closing END", "pl34", fixtures::make_coordinates(NEW_JERSEY, no_closing_end), attributes, NEW_JERSEY_LINES,
         ""},
        {"attributes end in the last name line", "pl34", coordinates,
         attributes.substr(0, attributes.rfind("City\"") + 5), NEW_JERSEY_LINES, ""},
        {"attributes end after the last name line", "pl34", coordinates,
         attributes.substr(0, attributes.rfind("City\"") + 6), NEW_JERSEY_LINES, ""},
        {"attributes end before the last name line", "pl34", coordinates, attributes.substr(0, attributes.rfind(" \"Ca")),
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n",
         "*** \"pl34\": attribute record 14 has 3 lines, not 7; its place is left out\n"},
        {"attributes end in the last name", "pl34", coordinates, attributes.substr(0, attributes.rfind("City\"")),
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n",
         "*** \"pl34\": attribute record 14 has 4 lines, not 7; its place is left out\n"},
        {"attributes end two lines after the last name line", "pl34", coordinates,
         attributes.substr(0, attributes.rfind(" \"city\"")), NEW_JERSEY_LINES, ""},
        {"attributes end inside the last record's last line", "pl34", coordinates,
         attributes.substr(0, attributes.size() - 2), NEW_JERSEY_LINES, ""},
        {"attribute lines of any length", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"34\"", " \"" + long_code + "\""),
         NEW_JERSEY_LINES, ""},
        {"CR LF lines", "pl34", crlf_coordinates, crlf, NEW_JERSEY_LINES, ""},
        {"no closing quote", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Trenton\"", " \"Trenton\r"),
         "Princeton, 40.350000, 74.650000\nCa\xf1on City, 38.440000, 105.230000\n",
         "*** \"pl34\": the name line of attribute record 12 is not a quoted name; its place is left out\n"},
        {"no opening quote", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Trenton\"", "\"Trenton\""),
         "Princeton, 40.350000, 74.650000\nCa\xf1on City, 38.440000, 105.230000\n",
         "*** \"pl34\": the name line of attribute record 12 is not a quoted name; its place is left out\n"},
        {"blank name", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", " \" \""),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n", ""},
        {"empty name", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", " \"\""),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n", ""},
        {"empty name line", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", ""),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n",
         "*** \"pl34\": the name line of attribute record 13 is not a quoted name; its place is left out\n"},
        {"name beginning with a tab", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", " \"\tPrinceton\""),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n",
         "*** \"pl34\": the name of attribute record 13 holds a control character (\\x09); its place is left out\n"},
        {"text after the closing quote", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", " \"Princeton\" x"),
         NEW_JERSEY_LINES, ""},
        {"prime meridian", "pl34", fixtures::make_coordinates({place(1, 0.0, 51.5, "Greenwich")}),
         fixtures::make_attributes({place(1, 0.0, 51.5, "Greenwich")}), "Greenwich, 51.500000, -0.000000\n", ""},
        {"east of Greenwich", "pl34", fixtures::make_coordinates({place(1, 13.4, 52.5, "Berlin")}),
         fixtures::make_attributes({place(1, 13.4, 52.5, "Berlin")}), "Berlin, 52.500000, -13.400000\n", ""},
        {"first record has no attribute record", "pl34",
         fixtures::make_coordinates({place(-99999, 1, 2, ""), place(5, -74.75, 40.22, "Trenton")}),
         fixtures::make_attributes({place(5, 0, 0, "Trenton")}), "Trenton, 40.220000, 74.750000\n", ""},
        {"ENDING ends a record, End does not", "pl34",
         "1 -0.7475E+02 0.4022E+02 ENDING\n2 -0.1E+01 0.1E+01 End 3 -0.2E+01 0.2E+01 END\nEND\n",
         fixtures::make_attributes({place(1, 0, 0, "One"), place(2, 0, 0, "Two"), place(3, 0, 0, "Three")}),
         "One, 40.220000, 74.750000\nTwo, 1.000000, 1.000000\n",
         "*** \"pl34\": attribute record 3 has no coordinate record\n"},
        {"nothing carried over", "pl34",
         "12 -0.7475E+02 0.4022E+02 END\nxyz -0.1E+01 END\n13 abc END\n14 -0.1E+01 0.1E+01 END\nEND\n", attributes,
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 1.000000, 1.000000\n",
         "*** \"pl34\": the label point of ID 13 cannot be read\n"},
        {"an ID word that goes on", "pl34", "12 -0.7475E+02 0.4022E+02 END\n13x -0.1E+01 0.1E+01 END\nEND\n",
         fixtures::make_attributes({NEW_JERSEY[0], NEW_JERSEY[2]}), "Trenton, 40.220000, 74.750000\n",
         "*** \"pl34\": attribute record 13 has no coordinate record\n"},
        {"name longer than the limit", "pl34", fixtures::make_coordinates({place(1, -74.75, 40.22, "")}),
         fixtures::make_attributes({place(1, 0, 0, std::string(NAME_LIMIT + 900, 'n'))}),
         std::string(NAME_LIMIT, 'n') + ", 40.220000, 74.750000\n",
         "*** \"pl34\": the name of attribute record 1 is cut to 4096 bytes\n"},
        {"name of the limit", "pl34", fixtures::make_coordinates({place(1, -74.75, 40.22, "")}),
         fixtures::make_attributes({place(1, 0, 0, std::string(NAME_LIMIT, 'n'))}),
         std::string(NAME_LIMIT, 'n') + ", 40.220000, 74.750000\n", ""},
        {"a coordinate ID 0 is not the header", "pl34", "0 -0.1E+01 0.1E+01 END\n12 -0.7475E+02 0.4022E+02 END\n",
         fixtures::make_attributes({NEW_JERSEY[0]}), "Trenton, 40.220000, 74.750000\n",
         "*** \"pl34\": no attribute record for ID 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing = pair(c.base, c.coordinates, c.attributes);
        EXPECT_EQ(listing.out, c.out);
        EXPECT_EQ(listing.err, c.err);
        EXPECT_FALSE(listing.failed);
    }
}

// Records are paired by ID wherever they stand: a record moved, repeated,
// missing or damaged costs its own place alone, and is told of by its ID.
TEST(RecordPairing, ByIdWhereverTheRecordsStand) {
    const std::vector<Place> places = {place(1, -74.1, 40.1, "One"), place(2, -74.2, 40.2, "Two"),
                                       place(3, -74.3, 40.3, "Three"), place(-99999, -74.0, 40.0, ""),
                                       place(4, -74.4, 40.4, "Four"), place(5, -74.5, 40.5, "Five")};
    std::vector<std::string> coordinates;
    for (const Place& p : places) coordinates.push_back(fixtures::coordinate_record(p));
    const std::vector<std::string> attributes = fixtures::attribute_records(places);  // [0] is the header
    auto line = [&](int id) {
        char text[64];
        std::snprintf(text, sizeof text, "%s, %f, %f\n", places[static_cast<std::size_t>(id < 4 ? id - 1 : id)].name.c_str(),
                      40.0 + id / 10.0, 74.0 + id / 10.0);
        return std::string(text);
    };
    auto lines = [&](std::vector<int> ids) {
        std::string text;
        for (int id : ids) text += line(id);
        return text;
    };
    std::vector<std::string> reversed_attributes(attributes.rbegin(), attributes.rend() - 1);
    reversed_attributes.insert(reversed_attributes.begin(), attributes[0]);
    const std::vector<std::string> reversed_coordinates(coordinates.rbegin(), coordinates.rend());

    struct Case {
        const char* name;
        std::vector<std::string> coordinates, attributes;
        std::string out, err;
    };
    const Case cases[] = {
        {"in step", coordinates, attributes, lines({1, 2, 3, 4, 5}), ""},
        {"attribute records in another order", coordinates, reversed_attributes, lines({1, 2, 3, 4, 5}), ""},
        {"coordinate records in another order", reversed_coordinates, attributes, lines({5, 4, 3, 2, 1}), ""},
        {"an attribute record missing", coordinates, with(attributes, 2, ""), lines({1, 3, 4, 5}),
         "*** \"pl34\": no attribute record for ID 2\n"},
        {"a coordinate record missing", with(coordinates, 1, ""), attributes, lines({1, 3, 4, 5}),
         "*** \"pl34\": attribute record 2 has no coordinate record\n"},
        {"an attribute record twice", coordinates, inserted(attributes, 4, replaced(attributes[2], "Two", "Again")),
         lines({1, 2, 3, 4, 5}), "*** \"pl34\": attribute record 2 appears again; the first is kept\n"},
        {"a coordinate record twice", inserted(coordinates, 3, coordinates[1]), attributes, lines({1, 2, 3, 4, 5}),
         "*** \"pl34\": coordinate record 2 appears again; the first is kept\n"},
        {"a record one line longer", coordinates, with(attributes, 2, attributes[2] + " \"extra\"\n"),
         lines({1, 3, 4, 5}), "*** \"pl34\": attribute record 2 has 8 lines, not 7; its place is left out\n"},
        {"a record one line shorter", coordinates, with(attributes, 2, replaced(attributes[2], " \"34\"\n", "")),
         lines({1, 3, 4, 5}), "*** \"pl34\": attribute record 2 has 6 lines, not 7; its place is left out\n"},
        {"a name over two lines", coordinates, with(attributes, 3, replaced(attributes[3], "Three", "Th\nree")),
         lines({1, 2, 4, 5}), "*** \"pl34\": attribute record 3 has 8 lines, not 7; its place is left out\n"},
        {"an ID line that holds no number", coordinates, with(attributes, 3, replaced(attributes[3], " 3\n", " x\n")),
         lines({1, 4, 5}),
         "*** \"pl34\": attribute record 2 has 14 lines, not 7; its place is left out\n"
         "*** \"pl34\": no attribute record for ID 3\n"},
        {"an attribute ID out of range", coordinates,
         with(attributes, 3, replaced(attributes[3], " 3\n", " 99999999999999999999\n")), lines({1, 2, 4, 5}),
         "*** \"pl34\": an attribute record whose ID is out of range is skipped\n"
         "*** \"pl34\": no attribute record for ID 3\n"},
        {"lines before the header record", coordinates, inserted(attributes, 0, " \"x\"\n\n"), lines({1, 2, 3, 4, 5}),
         ""},
        {"a coordinate ID that is no ID", with(coordinates, 1, replaced(coordinates[1], " 2 ", " 2x ")), attributes,
         lines({1, 3, 4, 5}), "*** \"pl34\": attribute record 2 has no coordinate record\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string attribute_text = joined(c.attributes);
        attribute_text.pop_back();
        Listing listing = pair("pl34", joined(c.coordinates) + "END\n", attribute_text);
        EXPECT_EQ(listing.out, c.out);
        EXPECT_EQ(listing.err, c.err);
        EXPECT_FALSE(listing.failed);
    }
}

// The label point: two decimal words, on the earth. Anything else is
// told of by ID and costs that place alone.
TEST(RecordPairing, LabelPointsAreDecimalNumbersOnTheEarth) {
    const std::vector<Place> places = {place(1, 0, 0, "Place"), place(2, 0, 0, "Two")};
    const std::string attributes = fixtures::make_attributes(places);
    const std::string two = "Two, 40.000000, 74.000000\n";
    struct Case {
        const char* label;
        std::string out;  // the place line's numbers, or the warning's end
    };
    const Case cases[] = {
        {"-0.745467382636436E+02 0.402178917417469E+02", "40.217892, 74.546738"},
        {"-74.75 40.22", "40.220000, 74.750000"},
        {"-7475e-2 +4022E-2", "40.220000, 74.750000"},
        {".5 -.5", "-0.500000, -0.500000"},
        {"180 90", "90.000000, -180.000000"},
        {"-180 -90", "-90.000000, 180.000000"},
        {"-0.1E-400 0.1E-400", "0.000000, 0.000000"},
        {"0x1p5 40", " cannot be read"},
        {"-74 0x1p5", " cannot be read"},
        {"inf 40", " cannot be read"},
        {"-74 nan", " cannot be read"},
        {"-74 40x", " cannot be read"},
        {"-74 1E", " cannot be read"},
        {"-74 .", " cannot be read"},
        {"-74 40,5", " cannot be read"},
        {"-74 -", " cannot be read"},
        {"1e400 40", " is out of range: longitude inf, latitude 40"},
        {"-74 -1e400", " is out of range: longitude -74, latitude -inf"},
        {"-74 90.000001", " is out of range: longitude -74, latitude 90.000001"},
        {"-180.5 40", " is out of range: longitude -180.5, latitude 40"},
        {"0.1E+04 0.4E+02", " is out of range: longitude 1000, latitude 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Listing listing = pair("pl34", std::string("1 ") + c.label + " 1 1 END\n2 -74 40 END\nEND\n", attributes);
        if (c.out[0] == ' ') {
            EXPECT_EQ(listing.out, two);
            EXPECT_EQ(listing.err, "*** \"pl34\": the label point of ID 1" + c.out + "\n");
        } else {
            EXPECT_EQ(listing.out, "Place, " + c.out + "\n" + two);
            EXPECT_EQ(listing.err, "");
        }
    }
    // An unnamed polygon has no place, whatever its label point.
    Listing unnamed = pair("pl34", "1 0x1p5 1e400 END\n2 -74 40 END\n",
                           fixtures::make_attributes({place(1, 0, 0, " "), place(2, 0, 0, "Two")}));
    EXPECT_EQ(unnamed.out, "Two, 40.000000, 74.000000\n");
    EXPECT_EQ(unnamed.err, "");
}

TEST(CoordinateWords, BlockSearchFindsTheSameEndWordsAsWordReading) {
    std::mt19937 random(2024);
    const std::vector<std::string> pieces = {" ", "\n", "\t", "  ", "END", "ENDING", "End", "xEND", "E", "N", "D",
                                             "-0.745467382636436E+02", "12", std::string(79, 'x'),
                                             std::string(80, 'y'), std::string(81, 'z'), std::string(159, 'w') + "END"};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        while (text.size() < static_cast<std::size_t>(random() % 2000)) text += pieces[random() % pieces.size()];
        std::vector<std::size_t> slow;
        TextInput input;
        open_input(input, bytes(text), text.size());
        while (skip_to_end_word_by_words(input)) slow.push_back(static_cast<std::size_t>(input.next - bytes(text)));
        for (Instructions instructions : ALL_INSTRUCTIONS) {
            if (!instructions_available(instructions)) continue;
            std::vector<std::size_t> fast;
            open_input(input, bytes(text), text.size());
            while (words_detail::skip_to_end_word_with(input, instructions))
                fast.push_back(static_cast<std::size_t>(input.next - bytes(text)));
            ASSERT_EQ(fast, slow) << static_cast<int>(instructions) << ": " << text;
        }
    }
}

// IDs as "%ld" reads them, and label numbers as decimal words: each must
// end its word.
TEST(CoordinateNumbers, IntegerAndDecimalWords) {
    std::string text = " -99999\t+12 0.402178917417469E+02 -0.7E+02x .5 7. 1e5 1E 99999999999999999999 12abc 3";
    TextInput input;
    open_input(input, bytes(text), text.size());
    long long id = 0;
    double real = 0;
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, -99999);
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, 12);
    ASSERT_EQ(scan_real(input, real), ScanResult::number);
    EXPECT_DOUBLE_EQ(real, 40.2178917417469);
    const unsigned char* before = input.next;
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);  // -0.7E+02x is no number, and stays
    EXPECT_EQ(input.next, before + 1);                          // the blank before it is passed
    input.next += 9;
    for (double expected : {0.5, 7.0, 1e5}) {
        ASSERT_EQ(scan_real(input, real), ScanResult::number);
        EXPECT_DOUBLE_EQ(real, expected);
    }
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);  // 1E
    EXPECT_EQ(scan_integer(input, id), ScanResult::no_number);  // 1E: its digit is taken, the word is no ID
    ++input.next;
    std::string id_text;
    ASSERT_EQ(scan_integer(input, id, &id_text), ScanResult::out_of_range);  // beyond 64 bits
    EXPECT_EQ(id, 9223372036854775807LL);
    EXPECT_EQ(id_text, "99999999999999999999");
    EXPECT_EQ(scan_integer(input, id), ScanResult::no_number);  // 12abc
    input.next += 3;
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);   // 3, running into the end: cut short
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);     // an ID may end the input
    EXPECT_EQ(id, 3);
    EXPECT_EQ(scan_integer(input, id), ScanResult::end_of_input);
}

// Each instruction set's classification is the plain one.
TEST(CoordinateWords, BlockClassificationIsThePlainOneWithEveryInstructionSet) {
    std::mt19937 random(99);
    const std::string alphabet = std::string(" \t\n\v\f\r\x08\x0e\x1f\x10\x19\x20\x29\x2d!END\x80\x89\xa0\xff\0x0", 25);
    for (Instructions instructions : ALL_INSTRUCTIONS) {
        if (!instructions_available(instructions)) continue;
        for (int round = 0; round < 20000; ++round) {
            unsigned char block[64 + 2];
            for (unsigned char& c : block) c = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
            if (round < 256) block[round % 64] = static_cast<unsigned char>(round);  // every byte
            const words_detail::BlockClasses plain = words_detail::classify_block_plain(block);
            const words_detail::BlockClasses fast = words_detail::classify_block(block, instructions);
            ASSERT_EQ(fast.spaces, plain.spaces) << static_cast<int>(instructions);
            ASSERT_EQ(fast.end_words, plain.end_words) << static_cast<int>(instructions);
        }
    }
}

// The numbers of a place line are what "%f" writes, rounding, negative
// zero and the extremes of the earth included.
TEST(RecordPairing, PlaceLineNumbersAreThoseOfPercentF) {
    std::mt19937_64 random(5);
    std::vector<std::string> labels = {"0.0000005 0.0000015", "-0.0 0.0", "-180 90", "180 -90", "74.7500005 40.2200005",
                                       "-2.5E-07 3.5E-07", "123.1234565 9.9999995", "-0.1E-307 0.4E-320"};
    for (int i = 0; i < 2000; ++i) {
        char text[80];
        std::snprintf(text, sizeof text, "%.17g %.17g",
                      std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 48) - 60),
                      -std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 47) - 60));
        labels.push_back(text);
    }
    std::string coordinates, attributes = " 0\n \" \"\n \" \"\n \" \"\n \" \"\n \" \"\n \" \"\n", expected;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        coordinates += std::to_string(i + 1) + " " + labels[i] + " END\n";
        attributes += " " + std::to_string(i + 1) + "\n \"34\"\n \"1\"\n \"P\"\n \"\"\n \"\"\n \"\"\n";
        double x = 0, y = 0;
        std::sscanf(labels[i].c_str(), "%lf %lf", &x, &y);
        ASSERT_TRUE(on_the_earth(x, y)) << labels[i];
        char line[800];
        std::snprintf(line, sizeof line, "P, %f, %f\n", y, -x);
        expected += line;
    }
    Listing listing = pair("pl34", coordinates, attributes);
    EXPECT_EQ(listing.out, expected);
    EXPECT_EQ(listing.err, "");
}

// The header record says how many lines a record has, and is believed:
// every layout of the 2000 files reads without a word. Where it does not
// say, the base name's rule is a guess, and is told of once.
TEST(AttributeIndex, RecordLengthAsTheHeaderSays) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    auto attributes = [](int code_lines) {
        fixtures::BoundaryOptions options;
        options.code_lines = code_lines;
        return fixtures::make_attributes(NEW_JERSEY, options);
    };
    struct Case {
        const char* base;
        int code_lines;  // 1: 6 lines a record (st), 2: 7 (pl), 3: 8 (cs)
    };
    for (Case c : {Case{"pl34", 2}, Case{"cs34", 3}, Case{"st99", 1}, Case{"data/cs34", 3}, Case{"pl34", 3},
                   Case{"cs34", 2}, Case{"st99", 2}, Case{"pl34", 1}, Case{"my set", 11}}) {
        SCOPED_TRACE(std::string(c.base) + " " + std::to_string(c.code_lines));
        Listing listing = pair(c.base, coordinates, attributes(c.code_lines));
        EXPECT_EQ(listing.out, NEW_JERSEY_LINES);
        EXPECT_EQ(listing.err, "");
    }

    std::vector<std::string> records = fixtures::attribute_records(NEW_JERSEY);
    const std::string header = records[0];
    const std::string headerless = joined({records.begin() + 1, records.end()});
    const std::string guess = "the attribute file does not say how many lines a record has; read as ";
    struct Undeclared {
        const char* name;
        const char* base;
        std::string attributes, out, err;
    };
    const Undeclared undeclared[] = {
        {"no header record", "pl34", headerless, NEW_JERSEY_LINES, "*** \"pl34\": " + guess + "7, as its base name says\n"},
        {"no header record, a cs set", "cs34", headerless, "",
         "*** \"cs34\": " + guess + "8, as its base name says\n"
         "*** \"cs34\": attribute record 12 has 7 lines, not 8; its place is left out\n"
         "*** \"cs34\": attribute record 13 has 7 lines, not 8; its place is left out\n"
         "*** \"cs34\": attribute record 14 has 7 lines, not 8; its place is left out\n"},
        {"a header of 3 lines", "pl34", " 0\n \" \"\n \" \"\n" + headerless, NEW_JERSEY_LINES,
         "*** \"pl34\": " + guess + "7, as its base name says\n"},
        {"a header of 17 lines", "pl34", header + std::string(10, '\n') + headerless, NEW_JERSEY_LINES,
         "*** \"pl34\": " + guess + "7, as its base name says\n"},
        {"a header one line longer than the records", "pl34", header + " \" \"\n" + headerless, NEW_JERSEY_LINES,
         "*** \"pl34\": the attribute file's header record has 8 lines, but every record has 7; read as 7\n"},
        {"the header alone", "pl34", header, "",
         "*** \"pl34\": no attribute record for ID 12\n*** \"pl34\": no attribute record for ID 13\n"
         "*** \"pl34\": no attribute record for ID 14\n"},
    };
    for (const Undeclared& u : undeclared) {
        SCOPED_TRACE(u.name);
        Listing listing = pair(u.base, coordinates, u.attributes);
        EXPECT_EQ(listing.out, u.out);
        EXPECT_EQ(listing.err, u.err);
    }
}

TEST(AttributeLines, IdLinesAndQuotedNames) {
    struct Case {
        std::string text;
        bool id_line, in_range;
        long long id;
        bool quoted;
        std::string name;
    };
    const Case cases[] = {
        {" 12\n", true, true, 12, false, ""},
        {"        12\r\n", true, true, 12, false, ""},
        {"\t-99999 \t", true, true, -99999, false, ""},
        {"+7", true, true, 7, false, ""},
        {"-9223372036854775808", true, true, INT64_MIN, false, ""},
        {"9223372036854775808", true, false, 0, false, ""},
        {" " + std::string(100000, '9') + "\n", true, false, 0, false, ""},
        {" 12 13\n", false, false, 0, false, ""},
        {" 12x\n", false, false, 0, false, ""},
        {" -\n", false, false, 0, false, ""},
        {"\n", false, false, 0, false, ""},
        {" \"Trenton\"\n", false, false, 0, true, "Trenton"},
        {" \"Trenton\"\r\n", false, false, 0, true, "Trenton"},
        {"x\"Trenton\" city\"\n", false, false, 0, true, "Trenton"},
        {" \"\"", false, false, 0, true, ""},
        {" \"Trenton\n\"", false, false, 0, false, "Trenton"},
        {"\"Trenton\"\n", false, false, 0, false, ""},
        {" \"", false, false, 0, false, ""},
        {" \"" + std::string(200000, 'n') + "\"", false, false, 0, true, std::string(200000, 'n')},
        {std::string(" \"Tren\0ton\"", 11), false, false, 0, true, std::string("Tren\0ton", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // From memory, and from a file that gives its bytes through the buffer.
        for (int from_file = 0; from_file < 2; ++from_file) {
            TextInput input;
            std::FILE* file = nullptr;
            if (from_file != 0) {
                file = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
                open_input(input, file);
            } else {
                open_input(input, bytes(c.text), c.text.size());
            }
            AttributeLine line;
            std::string name = "kept:";
            ASSERT_TRUE(read_attribute_line(input, line, &name, 1 << 20));
            EXPECT_EQ(line.id_line, c.id_line);
            EXPECT_EQ(line.id_in_range, c.in_range);
            EXPECT_EQ(line.id, c.id);
            EXPECT_EQ(line.quoted_name, c.quoted);
            if (c.quoted) {
                EXPECT_EQ(name, "kept:" + c.name);
                EXPECT_EQ(line.name_size, c.name.size());
            }
            if (file != nullptr) std::fclose(file);
        }
    }
    // A name longer than the limit: its size told, the limit kept.
    const std::string long_name = " \"" + std::string(5000, 'n') + "\"\n \"next\"";
    TextInput input;
    open_input(input, bytes(long_name), long_name.size());
    AttributeLine line;
    std::string name;
    ASSERT_TRUE(read_attribute_line(input, line, &name, 100));
    EXPECT_EQ(name, std::string(100, 'n'));
    EXPECT_EQ(line.name_size, 5000u);
    EXPECT_TRUE(line.feed);
    ASSERT_TRUE(read_attribute_line(input, line));
    EXPECT_FALSE(line.feed);
    EXPECT_FALSE(read_attribute_line(input, line));
}

// A file that holds no record in its first 1 MiB is not a boundary file:
// it is refused by name, and the set fails. One whose first record comes
// before the bound is read to its end.
TEST(RecordPairing, FileWithoutARecordIsRefused) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    const std::string attributes = fixtures::make_attributes(NEW_JERSEY);
    const std::size_t bound = FIRST_RECORD_WITHIN;
    // Random bytes, and random bytes among which 1 in 8 is a digit, a blank
    // or a line feed, more than in any binary file: an ID line, or an ID
    // and a number, turns up in them by chance, but never a record.
    std::string binary(bound + 5000, '\0'), wordy(bound + 5000, '\0');
    std::mt19937 random(7);
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<char>(random());
        const unsigned pick = random() % 256;
        wordy[i] = pick < 10 ? static_cast<char>('0' + pick) : pick < 20 ? ' ' : pick < 32 ? '\n' : static_cast<char>(random());
    }
    struct Case {
        const char* name;
        std::string coordinates, attributes, out, err;
        bool failed;
    };
    const Case cases[] = {
        {"coordinates of zeros", std::string(bound + 10, '\0'), attributes, "",
         "*** \"pl34_d00.dat\": not a coordinate file: no record in its first 1 MiB\n", true},
        {"attributes of zeros", coordinates, std::string(bound + 10, '\0'), "",
         "*** \"pl34_d00a.dat\": not an attribute file: no record in its first 1 MiB\n", true},
        {"binary coordinates", binary, attributes, "", "?", true},
        {"binary attributes", coordinates, binary, "", "?", true},
        {"wordy binary coordinates", wordy, attributes, "", "?", true},
        {"wordy binary attributes", coordinates, wordy, "", "?", true},
        {"blanks, then a record past the bound", std::string(bound, ' ') + coordinates, attributes, "",
         "*** \"pl34_d00.dat\": not a coordinate file: no record in its first 1 MiB\n", true},
        {"lines, then a record past the bound", coordinates, std::string(bound, '\n') + attributes, "",
         "*** \"pl34_d00a.dat\": not an attribute file: no record in its first 1 MiB\n", true},
        {"a label point across the bound", std::string(bound - 20, ' ') + coordinates, attributes, "", "?", true},
        {"blanks, then a record within the bound", std::string(bound - 100, ' ') + coordinates, attributes,
         NEW_JERSEY_LINES, "", false},
        {"lines, then a record within the bound", coordinates, std::string(bound - 100, '\n') + attributes,
         NEW_JERSEY_LINES, "", false},
        {"a first outline past the bound", "12 -0.7475E+02 0.4022E+02 " + std::string(3 * bound, '9') + " END\n",
         attributes, "Trenton, 40.220000, 74.750000\n",
         "*** \"pl34\": attribute record 13 has no coordinate record\n"
         "*** \"pl34\": attribute record 14 has no coordinate record\n",
         false},
        {"empty coordinates", "", attributes, "", "*** \"pl34_d00.dat\": not a coordinate file: it holds no record\n",
         true},
        {"empty attributes", coordinates, "", "", "*** \"pl34_d00a.dat\": not an attribute file: it holds no record\n",
         true},
        {"both empty", "", "", "", "*** \"pl34_d00a.dat\": not an attribute file: it holds no record\n", true},
        {"coordinates of END alone", "END\nEND\n", attributes, "",
         "*** \"pl34_d00.dat\": not a coordinate file: it holds no record\n", true},
        {"no label point to be read", "12 x END\n13 0x1 0 END\n", attributes, "",
         "*** \"pl34_d00.dat\": not a coordinate file: it holds no record\n", true},
        {"a label point read after some that cannot be", "12 x END\n13 0x1 0 END\n14 -0.1E+01 0.1E+01 END\n",
         attributes, "Ca\xf1on City, 1.000000, 1.000000\n",
         "*** \"pl34\": the label point of ID 12 cannot be read\n"
         "*** \"pl34\": the label point of ID 13 cannot be read\n",
         false},
        {"holes alone", "-99999 END\n", attributes, "",
         "*** \"pl34\": attribute record 12 has no coordinate record\n"
         "*** \"pl34\": attribute record 13 has no coordinate record\n"
         "*** \"pl34\": attribute record 14 has no coordinate record\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing = pair("pl34", c.coordinates, c.attributes);
        EXPECT_EQ(listing.out, c.out);
        EXPECT_EQ(listing.failed, c.failed);
        if (c.err != "?") {
            EXPECT_EQ(listing.err, c.err);
        } else {  // the refusal, and at most a word of the records before it
            EXPECT_NE(listing.err.find("\": not a"), std::string::npos) << listing.err;
            EXPECT_LE(std::count(listing.err.begin(), listing.err.end(), '\n'), 2) << listing.err;
        }
    }
}

const std::string CUT_IN_13 = "*** \"pl34_d00.dat\": the file ends inside the outline of ID 13, before its END: it is cut short\n";

// A label point cut short anywhere in its last number, as the end of a cut
// file leaves it, is no label point: a warning, no place line; and the
// file is cut short.
TEST(RecordPairing, LabelPointCutAtAnyOffsetIsNotRead) {
    const std::vector<Place> one = {place(12, -74.75, 40.22, "Trenton"), place(13, -74.65, 40.35, "Princeton")};
    const std::string coordinates = fixtures::make_coordinates(one);
    const std::string attributes = fixtures::make_attributes(one);
    const std::size_t second = coordinates.find("END\n") + 4;
    const std::size_t y_end = coordinates.find('\n', second);  // the ID line: ID, x, y
    const std::size_t y_start = coordinates.rfind(' ', y_end) + 1;
    for (std::size_t cut = y_start; cut <= y_end; ++cut) {
        SCOPED_TRACE(coordinates.substr(second, cut - second));
        Listing listing = pair("pl34", coordinates.substr(0, cut), attributes);
        EXPECT_EQ(listing.out, "Trenton, 40.220000, 74.750000\n");
        EXPECT_EQ(listing.err, "*** \"pl34\": the label point of ID 13 cannot be read\n" + CUT_IN_13);
        EXPECT_TRUE(listing.failed);
    }
    EXPECT_EQ(pair("pl34", coordinates.substr(0, y_end + 1), attributes).out,
              "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n");
}

// A coordinate file that ends inside a record, before its END, is cut
// short: the places up to the cut are listed, the cut is told of, and the
// set fails; the records lost with it are told of, the first ten of each
// kind by their IDs and the rest in one line. A file that ends after an
// END, with or without the closing one, is whole.
TEST(RecordPairing, CutFilesFailAndTheirMessagesAreBounded) {
    std::vector<Place> many;
    for (int id = 1; id <= 30; ++id) many.push_back(place(id, -74.0 - id / 100.0, 40.0, "Place " + std::to_string(id)));
    const std::string coordinates = fixtures::make_coordinates(many);
    const std::string attributes = fixtures::make_attributes(many);
    std::size_t tenth_end = 0;
    for (int i = 0; i < 10; ++i) tenth_end = coordinates.find("END", tenth_end) + 3;
    const std::string tenth = coordinates.substr(0, tenth_end + 1);  // to the tenth END's line feed
    std::string first_ten;
    for (int id = 1; id <= 10; ++id) first_ten += "Place " + std::to_string(id) + ", 40.000000, " + std::to_string(74 + id / 100.0) + "\n";
    auto ids_from = [](int first, int last, const char* before, const char* after) {
        std::string text;
        for (int id = first; id <= last; ++id) text += std::string("*** \"pl34\": ") + before + std::to_string(id) + after + "\n";
        return text;
    };
    const std::string cut_in_10 = "*** \"pl34_d00.dat\": the file ends inside the outline of ID 10, before its END: it is cut short\n";
    const std::string no_coordinates = ids_from(11, 20, "attribute record ", " has no coordinate record") +
                                       "*** \"pl34\": and 10 more attribute records without a coordinate record\n";
    std::vector<Place> first_three(many.begin(), many.begin() + 3);
    const std::string no_attributes = ids_from(4, 13, "no attribute record for ID ", "") +
                                      "*** \"pl34\": and 17 more coordinate records without an attribute record\n";
    struct Case {
        const char* name;
        std::string coordinates, attributes;
        std::size_t places;
        std::string err;
        bool failed;
    };
    const Case cases[] = {
        {"cut in the tenth outline", tenth.substr(0, tenth.size() - 30), attributes, 10, cut_in_10 + no_coordinates, true},
        {"cut in the tenth END", tenth.substr(0, tenth.size() - 3), attributes, 10, cut_in_10 + no_coordinates, true},
        {"ending after the tenth END", tenth, attributes, 10, no_coordinates, false},
        {"an attribute file of three records", coordinates, fixtures::make_attributes(first_three), 3, no_attributes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing = pair("pl34", c.coordinates, c.attributes);
        EXPECT_EQ(listing.out, (c.places == 10 ? first_ten : first_ten.substr(0, first_ten.find("Place 4"))));
        EXPECT_EQ(listing.err, c.err);
        EXPECT_EQ(listing.failed, c.failed);
    }
}

TEST(RecordPairing, NamesInUtf8) {
    const std::vector<Place> places = {place(1, -105.23, 38.44, "Ca\xf1on City"), place(2, -66.1, 18.4, "A\xf1\x61sco"),
                                       place(3, -74.75, 40.22, "Trenton")};
    PlaceFormat utf8;
    utf8.utf8 = true;
    Listing listing = pair("pl08", fixtures::make_coordinates(places), fixtures::make_attributes(places), utf8);
    EXPECT_EQ(listing.out,
              "Ca\xc3\xb1on City, 38.440000, 105.230000\nA\xc3\xb1\x61sco, 18.400000, 66.100000\n"
              "Trenton, 40.220000, 74.750000\n");
}

// The attribute file read through a buffer far smaller than it: records
// and names across the buffer's ends, many records, IDs in any order.
TEST(AttributeIndex, ManyRecordsInAnyOrder) {
    std::vector<Place> places;
    for (int i = 0; i < 20000; ++i)
        places.push_back(place(1000000007LL * (i % 7 == 0 ? -1 : 1) * (i + 1), -74.0 - (i % 100) / 1000.0, 40.0,
                               "Place " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x')));
    std::vector<std::string> records = fixtures::attribute_records(places);
    std::mt19937 random(11);
    std::shuffle(records.begin() + 1, records.end(), random);
    const std::string attributes = joined(records);
    std::FILE* file = fmemopen(const_cast<char*>(attributes.data()), attributes.size(), "r");
    TextInput input;
    open_input(input, file);
    AttributeIndex index;
    BoundarySet set = make_boundary_set("pl34");
    placelist::ConsoleReport report(stdout, stderr);
    ASSERT_TRUE(index_attributes(set, input, index, report));
    std::fclose(file);
    EXPECT_TRUE(index.declared);
    EXPECT_EQ(index.record_lines, 7);
    ASSERT_EQ(index.records.size(), places.size());
    for (const Place& p : places) {
        AttributeRecord* record = find_record(index, p.id);
        ASSERT_NE(record, nullptr) << p.id;
        EXPECT_EQ(record->form, RecordForm::whole);
        EXPECT_EQ(record_name(index, *record), p.name);
    }
    EXPECT_EQ(find_record(index, 0), nullptr);  // the header is no record to pair
    EXPECT_EQ(find_record(index, 5), nullptr);
}
