#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "boundary_fixture.h"
#include "boundary_input.h"
#include "boundary_set.h"
#include "record_pairing.h"

using namespace placelist;
using fixtures::Place;

namespace {

struct Listing {
    std::string out, err;
};

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

Listing pair(const std::string& base, const std::string& coordinates, const std::string& attributes,
             const PlaceFormat& format = {}) {
    BoundarySet set = make_boundary_set(base);
    TextInput coordinate_input, attribute_input;
    open_input(coordinate_input, bytes(coordinates), coordinates.size());
    open_input(attribute_input, bytes(attributes), attributes.size());
    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_size = 0, err_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    EXPECT_EQ(pair_inputs(set, coordinate_input, attribute_input, out, err, format), 0);
    std::fclose(out);
    std::fclose(err);
    Listing listing{std::string(out_text, out_size), std::string(err_text, err_size)};
    std::free(out_text);
    std::free(err_text);
    return listing;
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

}  // namespace

TEST(BoundarySet, NamesAndCsSets) {
    struct Case {
        const char* base;
        bool cs;
    };
    for (Case c : {Case{"pl34", false}, Case{"cs34", true}, Case{"data/cs34", true}, Case{"cs/pl34", false},
                   Case{"./data/cs", true}, Case{"c", false}, Case{"Cs34", false}}) {
        BoundarySet set = make_boundary_set(c.base);
        EXPECT_EQ(set.cs_set, c.cs) << c.base;
        EXPECT_EQ(set.attribute_lines_per_record, c.cs ? 8 : 7) << c.base;
        EXPECT_EQ(set.attribute_name, std::string(c.base) + "_d00a.dat");
        EXPECT_EQ(set.coordinate_name, std::string(c.base) + "_d00.dat");
    }
    std::string long_base(300, 'x');
    EXPECT_EQ(make_boundary_set(long_base).coordinate_name, long_base + "_d00.dat");
}

// Cases that differ only in their data: the coordinate and attribute texts
// of one set, and what the walk writes.
TEST(RecordPairing, PlaceLines) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    fixtures::BoundaryOptions cs;
    cs.cs = true;
    fixtures::BoundaryOptions with_final_feed;
    with_final_feed.final_line_feed = true;
    fixtures::BoundaryOptions no_closing_end;
    no_closing_end.closing_end = false;
    const std::string long_code(200, '7');
    std::string crlf = fixtures::make_attributes(NEW_JERSEY);
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    std::string unquoted_crlf = attributes_with(NEW_JERSEY, " \"Trenton\"", " \"Trenton\r");

    struct Case {
        const char* name;
        std::string base, coordinates, attributes, out, err;
    };
    const Case cases[] = {
        {"a set", "pl34", coordinates, fixtures::make_attributes(NEW_JERSEY), NEW_JERSEY_LINES, ""},
        {"a cs set", "cs34", coordinates, fixtures::make_attributes(NEW_JERSEY, cs), NEW_JERSEY_LINES, ""},
        {"final line feed", "pl34", coordinates, fixtures::make_attributes(NEW_JERSEY, with_final_feed),
         NEW_JERSEY_LINES, ""},
        {"no closing END", "pl34", fixtures::make_coordinates(NEW_JERSEY, no_closing_end),
         fixtures::make_attributes(NEW_JERSEY), NEW_JERSEY_LINES, ""},
        {"coordinates cut in the last outline", "pl34", coordinates.substr(0, coordinates.size() - 40),
         fixtures::make_attributes(NEW_JERSEY), NEW_JERSEY_LINES, ""},
        {"attributes end in the last name line", "pl34", coordinates,
         fixtures::make_attributes(NEW_JERSEY).substr(0, fixtures::make_attributes(NEW_JERSEY).rfind("City\"") + 5),
         NEW_JERSEY_LINES, ""},
        {"attributes end before the last name line", "pl34", coordinates,
         fixtures::make_attributes(NEW_JERSEY).substr(0, fixtures::make_attributes(NEW_JERSEY).rfind(" \"Ca")),
         "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n", ""},
        {"attribute lines of any length", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"34\"", " \"" + long_code + "\""),
         NEW_JERSEY_LINES, ""},
        {"CR LF lines", "pl34", coordinates, crlf, NEW_JERSEY_LINES, ""},
        {"no closing quote", "pl34", coordinates, unquoted_crlf, NEW_JERSEY_LINES, ""},
        {"blank name", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", " \" \""),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n", ""},
        {"empty name line", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", ""),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n", ""},
        {"name beginning with a tab", "pl34", coordinates, attributes_with(NEW_JERSEY, " \"Princeton\"", " \"\tPrinceton\""),
         "Trenton, 40.220000, 74.750000\n\tPrinceton, 40.350000, 74.650000\nCa\xf1on City, 38.440000, 105.230000\n", ""},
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
        {"missing attribute record", "pl34", coordinates,
         fixtures::make_attributes({NEW_JERSEY[0], NEW_JERSEY[3]}),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n",
         "*** \"pl34\": no attribute record for ID 13\n"},
        {"extra attribute record", "pl34", coordinates,
         fixtures::make_attributes({NEW_JERSEY[0], place(12, 0, 0, "Twelve again"), place(13, 0, 0, "Princeton"),
                                    place(14, 0, 0, "Ca\xf1on City")}),
         NEW_JERSEY_LINES, "*** \"pl34\": attribute record 12 has no coordinate record\n"},
        {"attribute file shorter", "pl34", coordinates, fixtures::make_attributes({NEW_JERSEY[0]}),
         "Trenton, 40.220000, 74.750000\n",
         "*** \"pl34\": no attribute record for ID 13\n*** \"pl34\": no attribute record for ID 14\n"},
        {"attribute file longer", "pl34", coordinates,
         fixtures::make_attributes({NEW_JERSEY[0], NEW_JERSEY[2], NEW_JERSEY[3], place(15, 0, 0, "Camden")}),
         NEW_JERSEY_LINES, "*** \"pl34\": attribute record 15 has no coordinate record\n"},
        {"attribute ID line without a number", "pl34", coordinates, attributes_with(NEW_JERSEY, " 13", " x"),
         "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n",
         "*** \"pl34\": attribute record without an ID skipped\n*** \"pl34\": no attribute record for ID 13\n"},
        {"nothing carried over", "pl34",
         "12 -0.7475E+02 0.4022E+02 END\nxyz -0.1E+01 END\n13 abc END\n14 -0.1E+01 0.1E+01 END\nEND\n",
         fixtures::make_attributes(NEW_JERSEY), "Trenton, 40.220000, 74.750000\nCa\xf1on City, 1.000000, 1.000000\n",
         "*** \"pl34\": the label point of ID 13 cannot be read\n"},
        {"name longer than the limit", "pl34", fixtures::make_coordinates({place(1, -74.75, 40.22, "")}),
         fixtures::make_attributes({place(1, 0, 0, std::string(NAME_LIMIT + 900, 'n'))}),
         std::string(NAME_LIMIT, 'n') + ", 40.220000, 74.750000\n",
         "*** \"pl34\": the name of attribute record 1 is cut to 4096 bytes\n"},
        {"empty files", "pl34", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing = pair(c.base, c.coordinates, c.attributes);
        EXPECT_EQ(listing.out, c.out);
        EXPECT_EQ(listing.err, c.err);
    }
}

TEST(CoordinateWords, BlockSearchFindsTheSameEndWordsAsWordReading) {
    std::mt19937 random(2024);
    const std::vector<std::string> pieces = {" ", "\n", "\t", "  ", "END", "ENDING", "End", "xEND", "E", "N", "D",
                                             "-0.745467382636436E+02", "12", std::string(79, 'x'),
                                             std::string(80, 'y'), std::string(81, 'z'), std::string(159, 'w') + "END"};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        while (text.size() < static_cast<std::size_t>(random() % 2000)) text += pieces[random() % pieces.size()];
        std::vector<std::size_t> fast, slow;
        for (int way = 0; way < 2; ++way) {
            TextInput input;
            open_input(input, bytes(text), text.size());
            std::vector<std::size_t>& found = way == 0 ? fast : slow;
            while (way == 0 ? skip_to_end_word(input) : skip_to_end_word_by_words(input))
                found.push_back(static_cast<std::size_t>(input.next - bytes(text)));
        }
        ASSERT_EQ(fast, slow) << text;
    }
}

TEST(CoordinateNumbers, IntegersAndRealsAsScanfReadsThem) {
    std::string text = " -99999\t+12 0.402178917417469E+02 -0.7E+02x .5 7. 1e5 1E 99999999999999999999 abc";
    TextInput input;
    open_input(input, bytes(text), text.size());
    long long id = 0;
    double real = 0;
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, -99999);
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, 12);
    for (double expected : {40.2178917417469, -70.0}) {
        ASSERT_EQ(scan_real(input, real), ScanResult::number);
        EXPECT_DOUBLE_EQ(real, expected);
    }
    EXPECT_EQ(scan_real(input, real), ScanResult::no_number);  // "x" stays
    ++input.next;
    for (double expected : {0.5, 7.0, 1e5, 1.0}) {
        ASSERT_EQ(scan_real(input, real), ScanResult::number);
        EXPECT_DOUBLE_EQ(real, expected);
    }
    EXPECT_EQ(scan_integer(input, id), ScanResult::no_number);  // "E" stays
    ++input.next;
    ASSERT_EQ(scan_integer(input, id), ScanResult::number);
    EXPECT_EQ(id, 9223372036854775807LL);
    EXPECT_EQ(scan_integer(input, id), ScanResult::no_number);
    input.next += 3;
    EXPECT_EQ(scan_integer(input, id), ScanResult::end_of_input);
}

TEST(CoordinateWords, BlockClassificationIsTheSameBothWays) {
    if (!input_detail::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(99);
    const std::string alphabet = std::string(" \t\n\v\f\r\x08\x0e\x1f!END\x80\xff\0x", 17);
    for (int round = 0; round < 20000; ++round) {
        unsigned char block[64 + 2];
        for (unsigned char& c : block) c = static_cast<unsigned char>(alphabet[random() % alphabet.size()]);
        input_detail::BlockClasses sse2 = input_detail::classify_block(block);
        input_detail::BlockClasses avx2 = input_detail::classify_block_avx2(block);
        ASSERT_EQ(sse2.spaces, avx2.spaces);
        ASSERT_EQ(sse2.end_words, avx2.end_words);
    }
}

// The numbers of a place line are what "%f" writes, rounding, huge values,
// infinities and negative zero included.
TEST(RecordPairing, PlaceLineNumbersAreThoseOfPercentF) {
    std::mt19937_64 random(5);
    std::vector<std::string> labels = {"0.0000005 0.0000015", "-0.0 0.0", "0.1E+301 -0.1E+301", "1e400 -1e400",
                                       "74.7500005 40.2200005", "-2.5E-07 3.5E-07", "123456789.1234565 9.9999995"};
    for (int i = 0; i < 2000; ++i) {
        char text[80];
        std::snprintf(text, sizeof text, "%.17g %.17g", std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 60) - 40),
                      -std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 60) - 40));
        labels.push_back(text);
    }
    std::string coordinates, attributes = " 0\n \" \"\n \" \"\n \" \"\n \" \"\n \" \"\n \" \"\n", expected;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        coordinates += std::to_string(i + 1) + " " + labels[i] + " END\n";
        attributes += " " + std::to_string(i + 1) + "\n \"34\"\n \"1\"\n \"P\"\n \"\"\n \"\"\n \"\"\n";
        double x = 0, y = 0;
        std::sscanf(labels[i].c_str(), "%lf %lf", &x, &y);
        char line[800];
        std::snprintf(line, sizeof line, "P, %f, %f\n", y, -x);
        expected += line;
    }
    EXPECT_EQ(pair("pl34", coordinates, attributes).out, expected);
}

// The attribute file says how many lines a record has: the lines before the
// first record's ID line. Every layout of the 2000 files reads by it, and a
// layout other than the base name's rule is told of once.
TEST(RecordPairing, EveryAttributeLayoutReadsAsItsHeaderSays) {
    const std::string coordinates = fixtures::make_coordinates(NEW_JERSEY);
    auto attributes = [](int code_lines) {
        fixtures::BoundaryOptions options;
        options.code_lines = code_lines;
        return fixtures::make_attributes(NEW_JERSEY, options);
    };
    struct Case {
        const char* base;
        int code_lines;  // 1: 6 lines a record (st), 2: 7 (pl), 3: 8 (cs)
        std::string err;
    };
    const Case cases[] = {
        {"pl34", 2, ""},
        {"cs34", 3, ""},
        {"st99", 1, "*** \"st99\": the attribute file has 6 lines a record, not the 7 of its base name; read as 6\n"},
        {"data/cs34", 3, ""},
        {"pl34", 3, "*** \"pl34\": the attribute file has 8 lines a record, not the 7 of its base name; read as 8\n"},
        {"cs34", 2, "*** \"cs34\": the attribute file has 7 lines a record, not the 8 of its base name; read as 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " " + std::to_string(c.code_lines));
        Listing listing = pair(c.base, coordinates, attributes(c.code_lines));
        EXPECT_EQ(listing.out, NEW_JERSEY_LINES);
        EXPECT_EQ(listing.err, c.err);
    }

    // Where the first lines do not tell, the base name's rule holds.
    struct Undeclared {
        const char* name;
        std::string text;
        int lines;
    };
    const std::string st = attributes(1);
    const Undeclared undeclared[] = {
        {"as written", st, 6},
        {"no integer line", std::string(" \"x\"\n").append(30, '\n'), 0},
        {"an integer at line 3", " 0\n a\n b\n 1\n", 0},
        {"an integer past line 16", " 0\n" + std::string(20, '\n') + " 1\n", 0},
        {"the header cut", st.substr(0, 12), 0},
    };
    for (const Undeclared& u : undeclared) {
        SCOPED_TRACE(u.name);
        TextInput input;
        open_input(input, bytes(u.text), u.text.size());
        EXPECT_EQ(declared_record_lines(input), u.lines);
        EXPECT_EQ(input.next, bytes(u.text));  // nothing consumed
    }
}

// A label point cut short anywhere in its last number, as the end of a cut
// file leaves it, is no label point: a warning, no place line.
TEST(RecordPairing, LabelPointCutAtAnyOffsetIsNotRead) {
    const std::vector<Place> one = {place(12, -74.75, 40.22, "Trenton")};
    const std::string coordinates = fixtures::make_coordinates(one);
    const std::string attributes = fixtures::make_attributes(one);
    const std::size_t y_end = coordinates.find('\n');  // the ID line: ID, x, y
    const std::size_t y_start = coordinates.rfind(' ', y_end) + 1;
    for (std::size_t cut = y_start; cut <= y_end; ++cut) {
        SCOPED_TRACE(coordinates.substr(0, cut));
        Listing listing = pair("pl34", coordinates.substr(0, cut), attributes);
        EXPECT_EQ(listing.out, "");
        EXPECT_EQ(listing.err, "*** \"pl34\": the label point of ID 12 cannot be read\n");
    }
    EXPECT_EQ(pair("pl34", coordinates.substr(0, y_end + 1), attributes).out, "Trenton, 40.220000, 74.750000\n");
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
