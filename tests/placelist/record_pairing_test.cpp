// The pairing of a set's coordinate records with their attribute records:
// place lines, damaged and cut files, IDs beyond 64 bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "boundary2000/attribute_index.h"
#include "dem_fixture.h"
#include "placelist_tests.h"

using fixtures::inserted;
using fixtures::replaced;
using fixtures::with;
using namespace placelist;
using namespace placelist_tests;

namespace {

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

}  // namespace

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

// A coordinate ID beyond 64 bits is no ID of any attribute record: it is
// refused, told of by its text, and costs its own place alone.
TEST(CoordinateRecords, IdsBeyondSixtyFourBits) {
    const std::vector<Place> two = {place_of_two_vertices(12, -74.75, 40.22, "Trenton"), place_of_two_vertices(13, -74.65, 40.35, "Princeton")};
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
