// What the tests of placelist share: running the built program, the
// pairing of a set in memory, Gazetteer text, the expected messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boundary2000/boundary_set.h"
#include "boundary2000/file_words.h"
#include "boundary2000/record_pairing.h"
#include "boundary_fixture.h"
#include "cli/console_report.h"
#include "memory_stream.h"
#include "process.h"

namespace placelist_tests {

using fixtures::Place;
using namespace placelist;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_program;
using testing_support::TempDir;

struct Listing {
    std::string out, err;
    bool failed = false;
};

inline const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

inline Listing pair(const std::string& base, const std::string& coordinates, const std::string& attributes,
                    const PlaceFormat& format = {}) {
    BoundarySet set = make_boundary_set(base);
    common::ByteStream coordinate_input, attribute_input;
    open_stream(coordinate_input, bytes(coordinates), coordinates.size());
    open_stream(attribute_input, bytes(attributes), attributes.size());
    fixtures::MemoryStream out, err;
    placelist::ConsoleReport report(out.file(), err.file());
    const PairingResult result = pair_inputs(set, coordinate_input, attribute_input, out.file(), report, format);
    EXPECT_EQ(result.output_error, 0);
    return Listing{out.text(), err.text(), result.failed};
}

inline Place place(long long id, double x, double y, const std::string& name) {
    Place p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.name = name;
    return p;
}

inline const std::vector<Place> NEW_JERSEY = {
    place(12, -74.75, 40.22, "Trenton"),
    place(-99999, -74.7, 40.2, ""),
    place(13, -74.65, 40.35, "Princeton"),
    place(14, -105.23, 38.44, "Ca\xf1on City"),
};
inline const std::string NEW_JERSEY_LINES =
    "Trenton, 40.220000, 74.750000\n"
    "Princeton, 40.350000, 74.650000\n"
    "Ca\xf1on City, 38.440000, 105.230000\n";

inline std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) text += record;
    return text;
}

inline Place place_of_two_vertices(long long id, double x, double y, const std::string& name) {
    Place p = place(id, x, y, name);
    p.vertices = 2;
    return p;
}

// The lines of `text`, each with its line feed.
inline std::vector<std::string> lines_with_feeds(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

inline bool is_id_line(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] < '0' || line[first] > '9') return false;
    const std::size_t after = line.find_first_not_of("0123456789", first);
    return after == std::string::npos || line.find_first_not_of(" \t\r\n", after) == std::string::npos;
}

// `attributes` with the leading blank taken off every line of a record
// but its ID line and its name line (at `name_at` after the ID line), as
// other tools write the lines that the format does not read.
inline std::string without_unused_blanks(const std::string& attributes, std::size_t name_at) {
    std::string out;
    std::size_t place_in_record = 0;
    for (const std::string& line : lines_with_feeds(attributes)) {
        place_in_record = is_id_line(line) ? 0 : place_in_record + 1;
        const bool unused = place_in_record != 0 && place_in_record != name_at;
        out += unused && line.rfind(" \"", 0) == 0 ? line.substr(1) : line;
    }
    return out;
}

inline fixtures::BoundaryOptions layout(bool cs, bool st) {
    fixtures::BoundaryOptions options;
    options.cs = cs;
    options.st = st;
    return options;
}

// The Census Bureau's own files (tests/data/census/SOURCES.md).
inline const std::string CENSUS_DIR = CENSUS_DATA;

inline ProcessResult run_placelist(const std::vector<std::string>& args, const std::string& directory = "") {
    std::vector<std::string> argv = {PLACELIST_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.directory = directory;
    return run_program(argv, options);
}

// "%s, %f, %f\n" of a name and a point's text, the longitude west-positive.
inline std::string place_line(const std::string& name, const std::string& latitude, const std::string& longitude) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, ", %f, %f\n", std::strtod(latitude.c_str(), nullptr),
                  -std::strtod(longitude.c_str(), nullptr));
    return name + numbers;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// placelist run in `dir`; `program` false: `args` name the program too.
inline ProcessResult placelist_in(const TempDir& dir, std::vector<std::string> args, bool program = true) {
    if (program) args.insert(args.begin(), PLACELIST_PROGRAM);
    ProcessOptions options;
    options.directory = dir.path();
    return run_program(args, options);
}

// The short usage text of a usage error: the line placelist has always
// written, with a blank line before it, then the kinds read and where more
// is told, then a blank line.
inline const std::string SHORT_USAGE =
    "\n*** Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n"
    "Lists the places of Census Gazetteer files (.txt), TIGER/Line place tables\n"
    "(.dbf), zips holding either, and 2000 boundary file pairs by their base name\n"
    "(pl34 for pl34_d00.dat and pl34_d00a.dat). \"placelist --help\" tells more.\n"
    "\n";

inline const std::string BLANKS(40, ' ');  // the run after a Gazetteer line's last field

// Lines of a Gazetteer file: tab-separated fields, the last one followed
// by blanks, each ended by `end`.
inline std::string gazetteer(const std::vector<std::vector<std::string>>& lines, const std::string& end = "\n") {
    std::string text;
    for (const auto& fields : lines) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : "\t") + fields[i];
        text += BLANKS + end;
    }
    return text;
}

inline const std::vector<std::string> PLACE_HEADER = {"USPS", "GEOID", "ANSICODE", "NAME", "LSAD", "FUNCSTAT", "ALAND", "AWATER",
                                               "ALAND_SQMI", "AWATER_SQMI", "INTPTLAT", "INTPTLONG"};

inline std::string latin1_warning(const std::string& file, int names) {
    return "*** \"" + file + "\": " + std::to_string(names) + (names == 1 ? " name holds" : " names hold") +
           " characters that Latin-1 cannot: each is written as \"?\" (--utf8 writes them as they are)\n";
}

struct RunCase {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::string input = "";  // a file of `dir` given as standard input, or none
};

inline void expect_runs(const TempDir& dir, const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE("placelist" + line + (c.input.empty() ? "" : " < " + c.input));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), PLACELIST_PROGRAM);
        ProcessOptions options;
        options.directory = dir.path();
        if (!c.input.empty()) options.input_file = dir / c.input;
        const ProcessResult run = run_program(args, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace placelist_tests
