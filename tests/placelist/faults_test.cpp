// placelist on damaged and hostile input, end to end: no crash, bounded
// memory, the documented messages, and every place line well-formed.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "placelist_tests.h"

using namespace placelist_tests;

namespace {

// Address space, bytes; none for sanitized programs.
constexpr long long MEMORY_LIMIT = PROGRAMS_SANITIZED ? -1 : 32LL << 20;

// Every line: a name, ", ", two numbers of six decimals.
bool well_formed(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The inner rfind finds the ", " before the longitude and the outer one the ", " before
        // the latitude, so a name may itself hold ", ". In "Trenton, 40.217892, -74.546738" they
        // give 18 and 7. Too few separators end in npos or 0, and 0 also marks an empty name; both
        // are refused.
        std::size_t comma = line.rfind(", ", line.rfind(", ") - 1);
        if (comma == std::string::npos || comma == 0) return false;
        double latitude = 0, longitude = 0;
        char rest = 0;
        // The %c takes a byte left over after the longitude, which makes the count 3 instead of 2,
        // so trailing text is refused just as a missing number is.
        if (std::sscanf(line.c_str() + comma, ", %lf, %lf%c", &latitude, &longitude, &rest) != 2) return false;
    }
    // getline hands out an unfinished last line like a finished one, so the closing line feed
    // needs a check of its own. Empty output counts as well-formed.
    return out.empty() || out.back() == '\n';
}

}  // namespace

TEST(PlacelistFaults, DamagedPairsGiveWellFormedLines) {
    const std::vector<fixtures::Place> places = fixtures::sample_places(12, 6);
    const std::string coordinates = fixtures::make_coordinates(places);
    const std::string attributes = fixtures::make_attributes(places);
    std::string no_end = coordinates;
    // The replacement holds no END, so the loop comes to an end. A number in place of each END
    // leaves the first outline open up to the end of the file.
    for (std::size_t at; (at = no_end.find("END")) != std::string::npos;) no_end.replace(at, 3, "0.1");
    std::string long_line = attributes;
    // The 5 here and the 10 below are the lengths of the searched texts, blank and quotes
    // included, so one field is swapped and the rest of the file stays as it was.
    long_line.replace(long_line.find(" \"34\""), 5, " \"" + std::string(10'000'000, '3') + "\"");
    std::string long_name = attributes;
    long_name.replace(long_name.find(" \"Trenton\""), 10, " \"" + std::string(10'000'000, 'T') + "\"");
    std::string nuls_in_name = attributes;
    // The length 8 is given because a string built from the literal alone would stop at the NUL.
    nuls_in_name.replace(nuls_in_name.find("Trenton"), 7, std::string("Tren\0ton", 8));
    std::string nuls_in_coordinates = coordinates;
    // The bytes are overwritten in place, at 300, 801, 1302 and so on, so the file keeps its
    // length.
    for (std::size_t at = 300; at < nuls_in_coordinates.size(); at += 501) nuls_in_coordinates[at] = '\0';
    const std::string endless(100'000'000, '9');
    // The warnings for attribute records with no coordinate record, and for
    // coordinate records with no attribute record.
    auto unpaired_from = [](int first) {
        std::string warnings;
        for (int id = first; id <= 11; ++id)
            warnings += "*** \"pl34\": attribute record " + std::to_string(id) + " has no coordinate record\n";
        return warnings;
    };
    // Where the first outline never ends, only ID 1 is listed and IDs 2 to 11 lack a coordinate
    // record. Where the coordinate file has two records, IDs 1 and 2 are paired and the warnings
    // start at 3.
    const std::string unpaired = unpaired_from(2), longer = unpaired_from(3);
    std::string shorter;
    for (int id = 3; id <= 11; ++id) shorter += "*** \"pl34\": no attribute record for ID " + std::to_string(id) + "\n";

    // A header record, then a hundred thousand one-line records.
    std::string id_lines = " 0\n \" \"\n";
    for (int id = 1; id <= 100000; ++id) id_lines += " " + std::to_string(id) + "\n";
    std::string not_a_record =
        "*** \"pl34\": the attribute file does not say how many lines a record has; read as 7, as its base name says\n";
    for (int id = 1; id <= 11; ++id)
        not_a_record += "*** \"pl34\": attribute record " + std::to_string(id) + " has 1 line, not 7; its place is left out\n";
    // Of the IDs beyond the 11 with coordinates, ten are named and the others only counted: 100000
    // - 11 - 10 = 99979.
    for (int id = 12; id <= 21; ++id)
        not_a_record += "*** \"pl34\": attribute record " + std::to_string(id) + " has no coordinate record\n";
    not_a_record += "*** \"pl34\": and 99979 more attribute records without a coordinate record\n";
    // A file that ends inside an outline is cut short: its places up to
    // there are listed, and the set fails.
    const std::string cut_in_1 = "*** \"pl34_d00.dat\": the file ends inside the outline of ID 1, before its END: it is cut short\n";

    struct Case {
        const char* name;
        std::string base, coordinates, attributes;
        std::size_t lines;  // place lines expected
        // A "?" leaves the messages' text and the number of place lines open; the status, the form
        // of the place lines and the "*** " prefix are still checked.
        std::string err;
        bool memory_limit = false;
        int status = 0;
    };
    const Case cases[] = {
        {"a base name with blanks and quotes", "my \"set\" 1", coordinates, attributes, 11, ""},
        {"no END at all", "pl34", no_end, attributes, 1, cut_in_1 + unpaired, false, 1},
        {"attribute file shorter", "pl34", coordinates, fixtures::make_attributes({places[0], places[1]}), 2, shorter},
        {"attribute file longer", "pl34", fixtures::make_coordinates({places[0], places[1]}), attributes, 2,
         longer},
        {"a 10 MB attribute line", "pl34", coordinates, long_line, 11, "", true},
        {"a 10 MB name", "pl34", coordinates, long_name, 11,
         "*** \"pl34\": the name of attribute record 1 is cut to 4096 bytes\n", true},
        {"NUL bytes in a name", "pl34", coordinates, nuls_in_name, 10,
         "*** \"pl34\": the name of attribute record 1 holds a control character (\\x00); its place is left out\n"},
        {"NUL bytes in the coordinates", "pl34", nuls_in_coordinates, attributes, 0, "?"},
        {"a 100 MB outline", "pl34", "1 -0.7E+02 0.4E+02 " + endless, attributes, 1, cut_in_1 + unpaired, true, 1},
        {"a 100 MB attribute line", "pl34", coordinates, " 0\n \" \"\n" + endless, 0, "?", true},
        {"a 100 MB line of digits for attributes", "pl34", coordinates, endless, 0,
         "*** \"pl34_d00a.dat\": not an attribute file: no record in its first 1 MiB\n", true, 1},
        {"a 100 MB word of digits for coordinates", "pl34", endless, attributes, 0,
         "*** \"pl34_d00.dat\": not a coordinate file: no record in its first 1 MiB\n", true, 1},
        {"a hundred thousand records of an ID alone", "pl34", coordinates, id_lines, 0, not_a_record, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the files of one case out of the next one's run.
        TempDir dir;
        fixtures::write_file(dir / (c.base + "_d00.dat"), c.coordinates);
        fixtures::write_file(dir / (c.base + "_d00a.dat"), c.attributes);
        ProcessOptions options;
        options.directory = dir.path();
        // The limit is about a third of the 100 MB inputs, so a run that held one of them whole in
        // memory could not get the space.
        if (c.memory_limit) options.address_space_limit = MEMORY_LIMIT;
        ProcessResult run = run_program({PLACELIST_PROGRAM, c.base}, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(well_formed(run.out)) << run.out.substr(0, 200);
        if (c.err != "?") {
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(c.lines));
            EXPECT_EQ(run.err, c.err);
        }
        // Here at is the start of a message line, one past the line feed before it. After a line
        // feed that closes the text it equals the size, which ends the loop; empty output skips
        // it.
        for (std::size_t at = 0; at < run.err.size(); at = run.err.find('\n', at) + 1)
            EXPECT_EQ(run.err.compare(at, 4, "*** "), 0) << run.err;
    }
}

TEST(PlacelistFaults, DirectoriesForBaseNames) {
    TempDir dir;
    std::filesystem::create_directory(dir / "states");
    ProcessOptions options;
    options.directory = dir.path();
    // Both names go into one run, so the first refusal must not keep the second name from being
    // reported. The hint is the same for both: a slash already at the end is not doubled.
    ProcessResult run = run_program({PLACELIST_PROGRAM, "states", "states/"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "*** \"states\": a directory: name the files in it (placelist states/*)\n"
              "*** \"states/\": a directory: name the files in it (placelist states/*)\n");
}
