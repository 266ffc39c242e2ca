// End-to-end runs of the built placelist on fixture file pairs.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "generator_command_lines.h"
#include "placelist_tests.h"

using fixtures::inserted;
using fixtures::replaced;
using fixtures::with;
using testing_support::first_difference;
using namespace placelist_tests;

namespace {

// Starts the built programs in temporary directories and holds their exit status, standard output
// and standard error against expected texts. The usual path is a list of places that write_pair
// turns into two files, a run of the program in that directory, and expected_lines giving the
// place lines for the same list without starting a process. Messages are spelled out in the tests,
// with open_failure composing the one for files that cannot be opened. Tests make their own
// directories and share no files, so their order does not matter; within a test, the files must be
// written before the run.
const std::string USAGE = SHORT_USAGE;

// Writes BASE_d00.dat and BASE_d00a.dat of `places` under `dir`, in the
// layout of the base name.
void write_pair(const TempDir& dir, const std::string& base, const std::vector<fixtures::Place>& places) {
    // The layout follows from the base name, so a test changes it by naming the pair differently,
    // not by passing options. Both files must get the same options, or they would disagree about
    // the kind of set.
    const fixtures::BoundaryOptions options = fixtures::options_for(base);
    fixtures::write_file(dir / (base + "_d00.dat"), fixtures::make_coordinates(places, options));
    fixtures::write_file(dir / (base + "_d00a.dat"), fixtures::make_attributes(places, options));
}

// The place lines the pairing writes for `places`, in process.
std::string expected_lines(const std::string& base, const std::vector<fixtures::Place>& places) {
    // The base is the same one the files were written under, less its directory: a set at
    // data/cs34 is expected as cs34. The place lines carry no path, so the two agree.
    placelist::BoundarySet set = placelist::make_boundary_set(base);
    const fixtures::BoundaryOptions options = fixtures::options_for(base);
    // Both texts are locals that outlive the streams opened on them, so the bytes are still there
    // when pair_inputs reads them.
    std::string coordinates = fixtures::make_coordinates(places, options);
    std::string attributes = fixtures::make_attributes(places, options);
    common::ByteStream c, a;
    common::open_stream(c, reinterpret_cast<const unsigned char*>(coordinates.data()), coordinates.size());
    common::open_stream(a, reinterpret_cast<const unsigned char*>(attributes.data()), attributes.size());
    fixtures::MemoryStream out;
    // Messages go to the test's own stderr and not into the returned text; tests that expect
    // messages spell them out themselves.
    placelist::ConsoleReport report(out.file(), stderr);
    placelist::pair_inputs(set, c, a, out.file(), report);
    return out.text();
}

// The text for a set with missing files: a bell and a line end, one line for each missing file
// with the coordinate file first, then an empty line. For pl35, which lacks only its attribute
// file, the middle is the single line naming pl35_d00a.dat.
std::string open_failure(const std::string& base, bool coordinates, bool attributes) {
    std::string text = "\a\n";
    if (coordinates) text += "*** Error opening coordinate file: \"" + base + "_d00.dat\"!\n";
    if (attributes) text += "*** Error opening attribute file : \"" + base + "_d00a.dat\"!\n";
    return text + "\n";
}

}  // namespace

// Options stand anywhere and -- ends them; a file of a set names its set;
// a set that cannot be opened is reported, the next one follows, and the
// run fails.
TEST(PlacelistRun, CommandLineAndOpenFailures) {
    // One directory serves every case below: pl34 is whole, pl35 and pl36 each lack one file, and
    // pl99 has neither.
    TempDir dir;
    // West longitudes are negative here and positive in the place lines, which also put latitude
    // first: -74.75 and 40.22 come out as "40.220000, 74.750000". The second name holds the
    // Latin-1 byte f1, so that output with and without --utf8 differs.
    const std::vector<fixtures::Place> two = {{7, -74.75, 40.22, "Trenton", 4}, {8, -105.23, 38.44, "Ca\xf1on City", 4}};
    write_pair(dir, "pl34", two);
    fixtures::write_file(dir / "pl35_d00.dat", fixtures::make_coordinates(two));  // no attribute file
    fixtures::write_file(dir / "pl36_d00a.dat", fixtures::make_attributes(two));  // no coordinate file
    const std::string latin1 = "Trenton, 40.220000, 74.750000\nCa\xf1on City, 38.440000, 105.230000\n";
    // With --utf8 the single byte f1 becomes the two bytes c3 b1; the rest of the text is the
    // same.
    const std::string utf8 = "Trenton, 40.220000, 74.750000\nCa\xc3\xb1on City, 38.440000, 105.230000\n";
    const std::string pl99 = open_failure("pl99", true, true);

    // One command line, without the program's name, and the exact results it must give.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Options are settled before any set is read: --bogus after pl34 still leaves standard output
    // empty, and --utf8 after pl34 still applies to it. A base name given twice is read twice, but
    // two different files of one set count once, even with another set between them. So
    // .//pl34_d00.dat, pl34_d00a.dat, pl34_d00.dat gives the list twice: the first two make one
    // set, and the third starts a new one.
    const Case cases[] = {
        {{}, 1, "", USAGE},
        {{"--version"}, 0, "placelist " PLACELIST_VERSION_TEXT "\n", ""},
        {{"pl34", "--version"}, 0, "placelist " PLACELIST_VERSION_TEXT "\n", ""},
        {{"pl34"}, 0, latin1, ""},
        {{"pl99"}, 1, "", pl99},
        {{"pl35"}, 1, "", open_failure("pl35", false, true)},
        {{"pl36"}, 1, "", open_failure("pl36", true, false)},
        {{"pl34", "pl99", "pl34"}, 1, latin1 + latin1, pl99},
        {{"pl99", "pl34"}, 1, latin1, pl99},
        {{"--utf8", "pl34"}, 0, utf8, ""},
        {{"pl34", "--utf8"}, 0, utf8, ""},
        {{"pl34", "--utf8", "pl34"}, 0, utf8 + utf8, ""},
        {{"--utf8"}, 1, "", USAGE},
        {{"--"}, 1, "", USAGE},
        {{"pl34", "--bogus"}, 1, "", "*** \"--bogus\": no such option\n" + USAGE},
        {{"-x", "pl34"}, 1, "", "*** \"-x\": no such option\n" + USAGE},
        {{"--utf", "pl34"}, 1, "", "*** \"--utf\": no such option\n" + USAGE},
        {{"--format=xml", "pl34"}, 1, "", "*** \"--format=xml\": no such format: the format is lines, csv or geojson\n" + USAGE},
        {{"--format", "CSV", "pl34"}, 1, "", "*** \"--format CSV\": no such format: the format is lines, csv or geojson\n" + USAGE},
        {{"pl34", "--format"}, 1, "", "*** \"--format\": needs the format: lines, csv or geojson\n" + USAGE},
        {{"--format=lines", "pl34"}, 0, latin1, ""},
        {{"--format", "lines", "pl34"}, 0, latin1, ""},
        // A missing file of a file's extension is a missing file; a base
        // name keeps its message. Only a file that does not exist is
        // "File Not Found!"; any other failure to open one is the system's
        // reason.
        {{"nosuch.txt"}, 1, "", "*** \"nosuch.txt\": File Not Found!\n"},
        {{"data/nosuch.zip", "pl34"}, 1, latin1, "*** \"data/nosuch.zip\": File Not Found!\n"},
        {{"tl_2023_34_place.dbf"}, 1, "", "*** \"tl_2023_34_place.dbf\": File Not Found!\n"},
        {{"nosuch.data"}, 1, "", "*** \"nosuch.data\": File Not Found!\n"},
        {{"pl34_d00.dat/x.txt", "pl34"}, 1, latin1, "*** \"pl34_d00.dat/x.txt\": Not a directory\n"},
        {{"pl34.notes"}, 1, "", open_failure("pl34.notes", true, true)},
        {{".pl99"}, 1, "", open_failure(".pl99", true, true)},
        {{"--", "--utf8"}, 1, "", open_failure("--utf8", true, true)},
        {{"pl34", "--", "pl34", "--utf8"}, 1, latin1 + latin1, open_failure("--utf8", true, true)},
        {{"--utf8", "--", "pl34"}, 0, utf8, ""},
        {{"-"}, 1, "", "*** \"-\": standard input is empty\n"},
        {{"pl34_d00.dat"}, 0, latin1, ""},
        {{"pl34_d00a.dat"}, 0, latin1, ""},
        // Both files of a set, as placelist data/* names them: the set once.
        {{"pl34_d00.dat", "pl34_d00a.dat"}, 0, latin1, ""},
        {{"pl34_d00a.dat", "./pl34_d00.dat"}, 0, latin1, ""},  // however their paths are written
        {{".//pl34_d00.dat", "pl34_d00a.dat", "pl34_d00.dat"}, 0, latin1 + latin1, ""},
        {{"pl34_d00a.dat", "pl35_d00.dat", "pl34_d00.dat"}, 1, latin1, open_failure("pl35", false, true)},
        {{"pl34_d00.dat", "pl34_d00a.dat", "pl34"}, 0, latin1 + latin1, ""},
        {{"pl99_d00.dat"}, 1, "", pl99},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        // Names the command line in a failure message, since all cases share the same three
        // checks.
        SCOPED_TRACE("placelist" + line);
        ProcessResult run = placelist_in(dir, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    // The first element spells out its type because the loop's list type is deduced from it; the
    // bare braces after it could not supply one. The last two rows show that help wins over a set
    // named before it and over an unknown option after it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"pl34", "--help"}, {"--help", "--bogus"}}) {
        ProcessResult help = placelist_in(dir, args);
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can match only at the start, so this asks that the help begin with
        // the usage line.
        EXPECT_EQ(help.out.rfind("Usage: placelist [OPTION]... FILE... | sort > places.txt\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("  --format=FORMAT  lines (the default), csv"), std::string::npos) << help.out;
        // Keeps the help within an 80-column terminal.
        for (const std::string& text : lines_of(help.out)) EXPECT_LE(text.size(), 80u) << text;
        EXPECT_EQ(help.err, "");
    }
}

// The layouts of the Census files, each as its header record says: places
// (7 lines a record), county subdivisions (8) and states (6), read in one
// run without a word.
TEST(PlacelistRun, EveryLayoutReadsWithoutWarnings) {
    TempDir dir;
    // write_pair has no step that makes directories, so data is made before the pair that goes
    // into it.
    std::filesystem::create_directories(dir / "data");
    const std::vector<fixtures::Place> places = fixtures::sample_places(20, 3);
    const std::vector<fixtures::Place> townships = fixtures::sample_places(30, 5);
    // Only two states, so that their lines can be written out by hand below, apart from
    // expected_lines.
    const std::vector<fixtures::Place> states = {{1, -74.5, 40.1, "New Jersey", 30}, {2, -77.6, 40.9, "Pennsylvania", 30}};
    write_pair(dir, "pl34", places);
    // The base has a directory in front, yet the layout must still be that of cs34; the expected
    // lines are made from the bare name.
    write_pair(dir, "data/cs34", townships);
    write_pair(dir, "st99", states);
    // The three sets are named in three ways: a bare base, a base with a directory, and one file
    // of the pair.
    ProcessResult run = placelist_in(dir, {"pl34", "data/cs34", "st99_d00.dat"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected_lines("pl34", places) + expected_lines("cs34", townships) +
                           "New Jersey, 40.100000, 74.500000\nPennsylvania, 40.900000, 77.600000\n");
    // Makes sure the sample really holds a name with a Latin-1 byte; without one, the comparison
    // above would say nothing about such bytes.
    EXPECT_NE(run.out.find("Ca\xf1on City"), std::string::npos);
}

// Damaged sets, as a hostile or an unlucky user would give them: each
// damaged record costs its own place alone and is told of by its ID, and
// the run, which read every set, ends with status 0.
TEST(PlacelistRun, DamagedSetsCostTheirRecordsAlone) {
    const std::vector<fixtures::Place> places = fixtures::sample_places(20, 3);  // IDs 1 to 18, 2 holes
    std::vector<std::string> coordinates;
    // One record for each place, holes included, so an index into places is also an index into
    // coordinates.
    for (const fixtures::Place& place : places) coordinates.push_back(fixtures::coordinate_record(place));
    const std::vector<std::string> attributes = fixtures::attribute_records(places);  // [id] is record id
    std::map<long long, std::string> line_of;  // the place line of each ID
    {
        std::istringstream lines(expected_lines("pl34", places));
        std::string line;
        // Holes, which have the ID -99999, write no place line. The ID is tested before getline,
        // so a hole takes no line from the stream and the later lines stay with their own IDs.
        for (const fixtures::Place& place : places)
            if (place.id != -99999 && std::getline(lines, line)) line_of[place.id] = line + "\n";
        // 20 places less 2 holes. The cases below rely on the map being complete, so the test
        // stops here if it is not.
        ASSERT_EQ(line_of.size(), 18u);
    }
    // The expected output when the given IDs lose their lines. The map runs in ascending ID order,
    // which is also the order of the coordinate records, and the program writes in that order.
    auto lines_but = [&](std::vector<long long> left_out) {
        std::string text;
        for (const auto& [id, line] : line_of)
            if (std::find(left_out.begin(), left_out.end(), id) == left_out.end()) text += line;
        return text;
    };
    // The holes sit among the places, so a record's index in coordinates cannot be taken from its
    // ID, as it can in attributes. The ID must exist: otherwise the result is one past the last
    // record.
    auto position_of = [&](long long id) {
        return static_cast<std::size_t>(std::find_if(places.begin(), places.end(), [&](const fixtures::Place& p) { return p.id == id; }) -
                                        places.begin());
    };
    // A coordinate record with another ID line: "%10lld" as the fixture writes it.
    auto with_id = [](std::string record, long long to) {
        char id[16];
        // The number is padded on the left to ten characters, so 41 becomes eight spaces and "41".
        // It then replaces exactly the first ten characters, and the rest of the record stays in
        // place.
        std::snprintf(id, sizeof id, "%10lld", to);
        return record.replace(0, 10, id);
    };
    // A coordinate record whose label point is written `label`.
    auto with_label = [](const std::string& record, const std::string& label) {
        // Keeps the ten characters of the ID and everything from the first line end on; only the
        // text between them, the label point, changes.
        return record.substr(0, 10) + " " + label + record.substr(record.find('\n'));
    };
    std::vector<std::string> shuffled = attributes;
    // Element 0 stays in front, since only the records from 1 on are shuffled. The fixed seed
    // gives the same order on each run of the same build.
    std::shuffle(shuffled.begin() + 1, shuffled.end(), std::mt19937(3));
    const std::vector<std::string> reversed(coordinates.rbegin(), coordinates.rend());
    std::string reversed_lines;
    // Each line is put before those already gathered, so the last ID comes first. Output follows
    // the order of the coordinate file, not that of the IDs.
    for (const auto& [id, line] : line_of) reversed_lines = line + reversed_lines;
    const std::string name_14 = line_of[14].substr(0, line_of[14].find(", "));
    // The name of place 14 with the point of place 4, which is what comes out when coordinate
    // record 4 claims to be 14.
    const std::string fourteen_at_4 = name_14 + line_of[4].substr(line_of[4].find(", "));
    std::string onto_14 = lines_but({14});
    onto_14.replace(onto_14.find(line_of[4]), line_of[4].size(), fourteen_at_4);
    const std::string set = "*** \"pl34\": ";

    struct Case {
        const char* name;
        std::vector<std::string> coordinates, attributes;
        std::string out, err;
    };
    // A wrong ID usually brings two messages, one for the ID claimed and one for the ID left
    // without a partner. The repeated attribute record has its name changed to Elsewhere, so
    // keeping the second copy would show in the output. The bad label points cover four ways to
    // fail: 0x1p5 is hexadecimal and is not read, 1e400 is too large for a double and becomes inf,
    // 95 lies beyond latitude 90, and -181 beyond longitude -180.
    const Case cases[] = {
        {"a coordinate ID too high (4 as 41)", with(coordinates, position_of(4), with_id(coordinates[position_of(4)], 41)),
         attributes, lines_but({4}),
         set + "no attribute record for ID 41\n" + set + "attribute record 4 has no coordinate record\n"},
        {"a coordinate ID too high, that of a later record (4 as 14)",
         with(coordinates, position_of(4), with_id(coordinates[position_of(4)], 14)), attributes, onto_14,
         set + "coordinate record 14 appears again; the first is kept\n" + set +
             "attribute record 4 has no coordinate record\n"},
        {"a coordinate ID too low (4 as 3)", with(coordinates, position_of(4), with_id(coordinates[position_of(4)], 3)),
         attributes, lines_but({4}),
         set + "coordinate record 3 appears again; the first is kept\n" + set +
             "attribute record 4 has no coordinate record\n"},
        {"an attribute ID too high (5 as 999)", coordinates, with(attributes, 5, replaced(attributes[5], " 5\n", " 999\n")),
         lines_but({5}), set + "no attribute record for ID 5\n" + set + "attribute record 999 has no coordinate record\n"},
        {"an attribute ID too low (5 as 4)", coordinates, with(attributes, 5, replaced(attributes[5], " 5\n", " 4\n")),
         lines_but({5}), set + "attribute record 4 appears again; the first is kept\n" + set + "no attribute record for ID 5\n"},
        {"a stray line after record 4", coordinates, inserted(attributes, 5, " \"extra\"\n"), lines_but({4}),
         set + "attribute record 4 has 8 lines, not 7; its place is left out\n"},
        {"record 4 a line short", coordinates, with(attributes, 4, replaced(attributes[4], " \"34\"\n", "")), lines_but({4}),
         set + "attribute record 4 has 6 lines, not 7; its place is left out\n"},
        {"a name over two lines", coordinates, with(attributes, 5, replaced(attributes[5], "Camden", "Cam\nden")),
         lines_but({5}), set + "attribute record 5 has 8 lines, not 7; its place is left out\n"},
        {"attribute records in any order", coordinates, shuffled, lines_but({}), ""},
        {"coordinate records in reverse order", reversed, attributes, reversed_lines, ""},
        {"an attribute record twice", coordinates, inserted(attributes, 9, replaced(attributes[6], "Cape May", "Elsewhere")),
         lines_but({}), set + "attribute record 6 appears again; the first is kept\n"},
        {"a coordinate record twice", inserted(coordinates, 12, coordinates[position_of(6)]), attributes, lines_but({}),
         set + "coordinate record 6 appears again; the first is kept\n"},
        {"bad label points",
         with(with(with(with(coordinates, position_of(2), with_label(coordinates[position_of(2)], "0x1p5 0.39E+02")),
                        position_of(3), with_label(coordinates[position_of(3)], "-0.74E+02 1e400")),
                   position_of(7), with_label(coordinates[position_of(7)], "-0.74E+02 0.95E+02")),
              position_of(9), with_label(coordinates[position_of(9)], "-0.181E+03 0.39E+02")),
         attributes, lines_but({2, 3, 7, 9}),
         set + "the label point of ID 2 cannot be read\n" + set +
             "the label point of ID 3 is out of range: longitude -74, latitude inf\n" + set +
             "the label point of ID 7 is out of range: longitude -74, latitude 95\n" + set +
             "the label point of ID 9 is out of range: longitude -181, latitude 39\n"},
        {"a name without its closing quote", coordinates, with(attributes, 5, replaced(attributes[5], "Camden\"", "Camden")),
         lines_but({5}), set + "the name line of attribute record 5 is not a quoted name; its place is left out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no files of an earlier case can be read by mistake.
        TempDir dir;
        std::string coordinate_text, attribute_text;
        for (const std::string& record : c.coordinates) coordinate_text += record;
        for (const std::string& record : c.attributes) attribute_text += record;
        // The records are joined as they are, and the file's closing END is added after the
        // damage, so it is present in every case.
        fixtures::write_file(dir / "pl34_d00.dat", coordinate_text + "END\n");
        // Drops the final line end, so the last attribute record stops at the end of the file and
        // must still count as complete.
        fixtures::write_file(dir / "pl34_d00a.dat", attribute_text.substr(0, attribute_text.size() - 1));
        ProcessResult run = placelist_in(dir, {"pl34"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(PlacelistRun, SetsInDirectoriesLongNamesAndCsSets) {
    TempDir dir;
    // A path of over 300 characters, whose last component is a cs set.
    std::string directory = "data";
    // Six components of a slash and 50 equal letters, a to f, add 306 characters to the 4 of
    // "data". Each component stays well under the usual limit of 255 for one name; only the whole
    // path is long.
    for (int i = 0; i < 6; ++i) directory += "/" + std::string(50, static_cast<char>('a' + i));
    std::filesystem::create_directories(dir / directory);
    const std::string cs_base = directory + "/cs34";
    const std::vector<fixtures::Place> townships = fixtures::sample_places(30, 5);
    write_pair(dir, cs_base, townships);
    const std::vector<fixtures::Place> places = fixtures::sample_places(20, 3);
    write_pair(dir, "pl34", places);

    // The bare name and the long one stand in one run, so the second set must get its own layout
    // and path after the first.
    ProcessResult run = placelist_in(dir, {"pl34", cs_base});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected_lines("pl34", places) + expected_lines("cs34", townships));
}

TEST(PlacelistRun, LargePairStreamsThroughTheBuffers) {
    TempDir dir;
    const std::vector<fixtures::Place> places = fixtures::sample_places(3000, 97);
    write_pair(dir, "pl42", places);
    // Guards the test's purpose: if the fixture ever made smaller files, the run could pass
    // without reading a long stream.
    ASSERT_GT(std::filesystem::file_size(dir / "pl42_d00.dat"), 10'000'000u);
    ProcessResult run = placelist_in(dir, {"pl42"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The outputs are compared through first_difference, where an empty text means that they
    // agree.
    EXPECT_EQ(first_difference(run.out, expected_lines("pl42", places)), "");
}

// A set that cannot be read to its end is reported by its file and the
// system's reason; the next set follows, and the run fails.
TEST(PlacelistRun, ReadErrorEndsOnlyItsSet) {
    TempDir dir;
    const std::vector<fixtures::Place> one = {{7, -74.75, 40.22, "Trenton", 4}};
    write_pair(dir, "pl34", one);
    // On Linux a directory can be opened for reading and fails only at the first read. The set
    // thus gets past the opening, and the message is the system's reason, not the one of
    // open_failure.
    std::filesystem::create_directory(dir / "pl35_d00.dat");
    fixtures::write_file(dir / "pl35_d00a.dat", fixtures::make_attributes(one));
    // The mirror of pl35: here the coordinate file is good and the attribute file fails.
    fixtures::write_file(dir / "pl36_d00.dat", fixtures::make_coordinates(one));
    std::filesystem::create_directory(dir / "pl36_d00a.dat");
    // The good set stands between the two bad ones, so its line shows that the run went on after
    // the first failure.
    ProcessResult run = placelist_in(dir, {"pl35", "pl34", "pl36"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Trenton, 40.220000, 74.750000\n");
    EXPECT_EQ(run.err, "*** \"pl35_d00.dat\": Is a directory\n*** \"pl36_d00a.dat\": Is a directory\n");
}

// Files that are no boundary files, endless ones included, are refused by
// name within their first MiB; the next set follows, and the run fails.
TEST(PlacelistRun, FilesWithoutARecordAreRefused) {
    TempDir dir;
    const std::vector<fixtures::Place> one = {{7, -74.75, 40.22, "Trenton", 4}};
    write_pair(dir, "pl34", one);
    // /dev/zero never ends and never gives a line end, so only a limit on the bytes read can
    // finish this run; without one the test would hang.
    std::filesystem::create_symlink("/dev/zero", dir / "zc_d00.dat");
    fixtures::write_file(dir / "zc_d00a.dat", fixtures::make_attributes(one));
    fixtures::write_file(dir / "za_d00.dat", fixtures::make_coordinates(one));
    std::filesystem::create_symlink("/dev/zero", dir / "za_d00a.dat");
    // An empty file ends before the limit is reached, which is why its message says that it holds
    // no record and does not mention the first MiB.
    fixtures::write_file(dir / "e_d00.dat", "");
    fixtures::write_file(dir / "e_d00a.dat", fixtures::make_attributes(one));
    ProcessResult run = placelist_in(dir, {"zc", "pl34", "za", "e"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Trenton, 40.220000, 74.750000\n");
    EXPECT_EQ(run.err,
              "*** \"zc_d00.dat\": not a coordinate file: no record in its first 1 MiB\n"
              "*** \"za_d00a.dat\": not an attribute file: no record in its first 1 MiB\n"
              "*** \"e_d00.dat\": not a coordinate file: it holds no record\n");
}

// Place lines that cannot be written are a failure: a message with the
// system's reason, status 1, nothing more read. A pipe whose reader has gone
// ends the run quietly, as a broken pipe does.
TEST(PlacelistRun, OutputThatCannotBeWrittenFails) {
    TempDir dir;
    // Enough places for the list to pass the 10000 bytes of the size limit below.
    const std::vector<fixtures::Place> places = fixtures::sample_places(3000, 3);
    write_pair(dir, "pl34", places);
    struct Case {
        const char* name;
        testing_support::Output output;
        std::string file;
        // The largest file the program may write, in bytes; the rows that set no limit have -1.
        long long size_limit;
        int status;
        std::string err;
    };
    // /dev/full refuses every write for lack of space, and a closed descriptor gives "Bad file
    // descriptor". The broken pipe expects 128 plus the signal's number, the status a shell shows
    // for a process that a signal ended. Passing a file size limit raises SIGXFSZ, which by
    // default ends a process; status 1 with a message asks that the write fail with an error
    // instead.
    const Case cases[] = {
        {"full", testing_support::Output::file, "/dev/full", -1, 1, "*** standard output: No space left on device\n"},
        {"closed", testing_support::Output::closed, "", -1, 1, "*** standard output: Bad file descriptor\n"},
        {"broken pipe", testing_support::Output::broken_pipe, "", -1, 128 + SIGPIPE, ""},
        {"a file size limit", testing_support::Output::file, dir / "places.txt", 10000, 1,
         "*** standard output: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options;
        options.directory = dir.path();
        options.output = c.output;
        options.output_file = c.file;
        options.file_size_limit = c.size_limit;
        // Each output is tried with one set and with three. The expected message is the same
        // single line, so a failed output must end the run and not be reported again for each
        // later set.
        for (std::vector<std::string> args : {std::vector<std::string>{"pl34"}, {"pl34", "pl34", "pl34"}}) {
            // run_program takes the whole command line, so the program's path goes in front.
            args.insert(args.begin(), PLACELIST_PROGRAM);
            ProcessResult run = run_program(args, options);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.err);
        }
    }
    // What the size limit let through is the start of the list.
    const std::string written = testing_support::read_file(dir / "places.txt");
    EXPECT_LE(written.size(), 10000u);
    const std::string whole = expected_lines("pl34", places);
    // Compares only as many characters as were written: the file must be an unbroken start of the
    // list, with nothing lost or repeated in the middle.
    EXPECT_EQ(whole.compare(0, written.size(), written), 0);
}

// A small file system that fills: the list is short, and the run says so.
TEST(PlacelistRun, FullFileSystemFails) {
    TempDir dir;
    TempDir small;
    // Mounting needs privileges that a test run often lacks, so a refusal skips the test with the
    // system's reason. The 64 KiB are meant to be too few for the list of 3000 places.
    if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    const std::vector<fixtures::Place> places = fixtures::sample_places(3000, 3);
    // The input pair goes into the ordinary directory; only the output lands on the small file
    // system, so only the output can run out of space.
    write_pair(dir, "pl34", places);
    ProcessOptions options;
    options.directory = dir.path();
    options.output = testing_support::Output::file;
    options.output_file = small / "places.txt";
    ProcessResult run = run_program({PLACELIST_PROGRAM, "pl34"}, options);
    // Read before the unmount, because the contents of a tmpfs are gone after it. The unmount in
    // turn comes before the end of the test, since a directory cannot be removed while something
    // is mounted on it.
    const std::string written = testing_support::read_file(small / "places.txt");
    umount(small.path().c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "*** standard output: No space left on device\n");
    const std::string whole = expected_lines("pl34", places);
    // Shows that the file system did fill: had the whole list fitted, the two sizes would be
    // equal.
    EXPECT_LT(written.size(), whole.size());
    EXPECT_EQ(whole.compare(0, written.size(), written), 0);
}

// placegen: a usage text for --help, and for a wrong command line (which
// writes no file, never one named after an option, nor an empty set for a
// count that is none).
TEST(Generators, PlacegenCommandLine) {
    // A wrong command line ends with status 2 here, where placelist ends with 1. The rows with
    // status 2 cover a missing base, an option without its value, an unknown option, and counts
    // that are no number, have trailing text as in 2x, or are 0. The last column lists the files a
    // run must leave, so its empty lists matter as much as the two names in the final row.
    const std::vector<testing_support::GeneratorCase> cases = {
        {{"--help"}, 0, true, {}},
        {{"-h"}, 0, true, {}},
        {{}, 2, false, {}},
        {{"--places", "3"}, 2, false, {}},
        {{"pl34", "--places"}, 2, false, {}},
        {{"pl34", "--bogus", "3"}, 2, false, {}},
        {{"pl34", "--places", "abc"}, 2, false, {}},
        {{"pl34", "--megabytes", "2x"}, 2, false, {}},
        {{"--gazetteer", "g.txt", "--places", "0"}, 2, false, {}},
        {{"pl34", "--places", "3"}, 0, false, {"pl34_d00.dat", "pl34_d00a.dat"}},
    };
    testing_support::check_generator_command_lines(PLACEGEN_PROGRAM, "usage: placegen BASE [--places N] [--megabytes M]\n", cases);
}
