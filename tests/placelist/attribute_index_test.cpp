// The attribute file's index: record lengths as the header says or as
// the records show, the records as other tools write them, IDs of any
// value in any order.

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

const std::vector<Place> THREE_CITIES = {
    place_of_two_vertices(12, -74.75, 40.22, "Trenton"),
    place_of_two_vertices(13, -74.65, 40.35, "Princeton"),
    place_of_two_vertices(14, -74.17, 40.73, "Newark"),
};
const std::string THREE_CITIES_LINES =
    "Trenton, 40.220000, 74.750000\n"
    "Princeton, 40.350000, 74.650000\n"
    "Newark, 40.730000, 74.170000\n";

}  // namespace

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
    common::ByteStream input;
    open_stream(input, file, common::LimitRule::read_no_further);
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

// Every line of a record but its ID line is a quoted field, written with
// a leading blank by the Census Bureau and without one by other tools: the
// first record is found either way, and the format reads only the ID and
// name lines. A line that is no quoted field (one that goes on after its
// closing quote, or never closes) does not make a record of what is not.
TEST(AttributeRecords, UnusedLinesWithOrWithoutTheirLeadingBlank) {
    const std::string coordinates = fixtures::make_coordinates(THREE_CITIES);
    struct Layout {
        const char* base;
        bool cs, st;
        std::size_t name_at;
    };
    for (Layout l : {Layout{"pl34", false, false, 3}, Layout{"cs34", true, false, 4}, Layout{"st34", false, true, 2}}) {
        SCOPED_TRACE(l.base);
        const std::string attributes = fixtures::make_attributes(THREE_CITIES, layout(l.cs, l.st));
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
            EXPECT_EQ(listing.out, THREE_CITIES_LINES) << text.substr(0, 60);
            EXPECT_EQ(listing.err, "");
            EXPECT_FALSE(listing.failed);
        }
    }

    const std::string attributes = fixtures::make_attributes(THREE_CITIES);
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
         fixtures::replaced(attributes, " 0\n \" \"\n \" \"\n", " 0\n\" \"\n\"\"\n"), THREE_CITIES_LINES, "", false},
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

// A file that ends after the name line of its last record keeps that
// record's place, wherever in the lines after the name it ends (the
// Census Bureau's state file lacks its last line and its last line feed);
// one that ends before or inside the name line loses it, with a word. So
// does one whose record before the last is of another length: the file's
// length is then in doubt.
TEST(AttributeRecords, LastRecordCutAfterItsName) {
    const std::string coordinates = fixtures::make_coordinates(THREE_CITIES);
    const std::string two = "Trenton, 40.220000, 74.750000\nPrinceton, 40.350000, 74.650000\n";
    struct Layout {
        const char* base;
        bool cs, st;
        int lines;
    };
    for (Layout l : {Layout{"st34", false, true, 6}, Layout{"pl34", false, false, 7}, Layout{"cs34", true, false, 8}}) {
        const std::string attributes = fixtures::make_attributes(THREE_CITIES, layout(l.cs, l.st)) + "\n";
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
                EXPECT_EQ(listing.out, THREE_CITIES_LINES);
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
    std::vector<std::string> records = fixtures::attribute_records(THREE_CITIES, layout(false, true));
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
    for (int id = 1; id <= 178; ++id) many.push_back(place_of_two_vertices(id, -74.0 - id / 1000.0, 40.0 + id / 1000.0, "Place " + std::to_string(id)));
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
        places.push_back(place_of_two_vertices(id, -74.0, 40.0, "P" + std::to_string(i)));
    }
    std::vector<std::string> records = fixtures::attribute_records(places);
    std::shuffle(records.begin() + 1, records.end(), random);
    // Repeats and an ID out of range, among them.
    const std::string again = fixtures::replaced(records[100], "\"P", "\"again P");
    records.insert(records.begin() + 200, again);
    records.insert(records.begin() + 300, " 99999999999999999999\n \"34\"\n \"34\"\n \"X\"\n \"34\"\n \"city\"\n \"city\"\n");
    records.insert(records.begin() + 400, again);
    const std::string text = joined(records);
    common::ByteStream input;
    open_stream(input, bytes(text), text.size());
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
        const std::vector<Place> places = {place_of_two_vertices(1, -74.75, 40.22, c.name), place_of_two_vertices(2, -74.65, 40.35, "Princeton")};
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
