#include "cli/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary2000/record_pairing.h"
#include "census/census_file.h"
#include "cli/console_report.h"
#include "cli/operand.h"
#include "place/place_line.h"

namespace placelist {

namespace {

// The short usage after a wrong command line. Its first line, with the
// blank line before it, is worded as it always was: scripts look for it.
const char USAGE[] =
    "\n*** Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n"
    "Lists the places of Census Gazetteer files (.txt), TIGER/Line place tables\n"
    "(.dbf), zips holding either, and 2000 boundary file pairs by their base name\n"
    "(pl34 for pl34_d00.dat and pl34_d00a.dat). \"placelist --help\" tells more.\n"
    "\n";

const char HELP[] =
    "Usage: placelist [OPTION]... FILE... | sort > places.txt\n"
    "  e.g. placelist 2023_Gaz_place_national.zip tl_2023_34_place.zip | sort\n"
    "       placelist pl34 cs34 pl42 cs42 | sort > places.txt\n"
    "       placelist --format=geojson tl_2023_34_place.zip > places.geojson\n"
    "\n"
    "Prints \"name, latitude, longitude\" for every place of each file, in the order\n"
    "given, longitude positive to the west (or, with --format, a CSV or GeoJSON\n"
    "document of them). A file is read by what it holds, whatever its name:\n"
    "  - a Census Gazetteer file (2023_Gaz_place_national.txt,\n"
    "    2023_Gaz_cousubs_34.txt):\n"
    "    separated by tabs, or by | (2025), its header line naming NAME, INTPTLAT\n"
    "    and INTPTLONG; or a 2000 one of fixed columns (places2k.txt, county2k.txt);\n"
    "  - a TIGER/Line shapefile's table (tl_2023_34_place.dbf), its names in the\n"
    "    encoding of the .cpg beside it (none: its language driver's, or UTF-8\n"
    "    where a name is valid UTF-8, else Latin-1);\n"
    "  - a zip holding either, as the Census Bureau distributes them.\n"
    "Standard input, named -, is read the same way.\n"
    "The 2000 cartographic boundary files are named by their base name: BASE_d00.dat\n"
    "(coordinates) and BASE_d00a.dat (attributes), paired by ID; a base name may\n"
    "carry a directory (data/cs34), and either file of a set may stand for it.\n"
    "A missing file named with its extension (nosuch.txt) is \"File Not Found!\".\n"
    "A damaged record is reported on standard error and costs its own place alone.\n"
    "\n"
    "  --utf8           write the names in UTF-8 rather than in Latin-1\n"
    "  --format=FORMAT  lines (the default), csv (RFC 4180: a header line\n"
    "                   name,latitude,longitude, the numbers as the lines have\n"
    "                   them, names quoted where needed) or geojson (RFC 7946: a\n"
    "                   FeatureCollection of Points, longitude east-positive,\n"
    "                   the name, GEOID and LSAD as properties where the file\n"
    "                   has them); both in UTF-8\n"
    "  -h, --help, --version\n"
    "Options may stand anywhere; -- ends them.\n"
    "\n"
    "Exit status: 0 when every file was read; 1 when one could not be (it is\n"
    "reported and the next one follows), on a usage error, or when the list\n"
    "could not be written. A GeoJSON document is closed only when every file\n"
    "was read: after a failure it does not parse.\n";

// A usage error: what is wrong with the argument, then the short usage.
int usage_error(const std::string& argument, const char* why) {
    if (!argument.empty()) std::fprintf(stderr, "*** \"%s\": %s\n", argument.c_str(), why);
    std::fputs(USAGE, stderr);
    return 1;
}

// The document a --format names; false where it names none.
bool document_of(std::string_view name, Document& document) {
    for (const auto& [text, kind] : {std::pair{"lines", Document::lines}, std::pair{"csv", Document::csv},
                                     std::pair{"geojson", Document::geojson}})
        if (name == text) return document = kind, true;
    return false;
}

// Reports a failed write to standard output. If the pipe's reader has gone
// (placelist pl34 | head -1), the run ends quietly.
int output_failed(int error) {
    if (error != EPIPE) std::fprintf(stderr, "*** standard output: %s\n", std::strerror(error));
    return 1;
}

// What became of one operand's input.
enum class Listing { read, failed, output_failed };

// Lists one 2000 boundary set. Both files are opened. If neither exists
// and the operand names something else that does (a directory, or a
// shapefile by its base name), that alone is said. If either cannot be
// opened, the run writes a bell, the coordinate file's message, the
// attribute file's message and an empty line. Otherwise the records are
// paired.
Listing list_boundary_set(Operand& operand, const PlaceFormat& format, Report& report, int& output_error) {
    BoundarySet& set = operand.set;
    open_boundary_set(operand);
    if (set.attribute == nullptr && set.coordinate == nullptr) {
        if (const std::string other = what_else(set.base); !other.empty()) {
            report.message(set.base, other);
            return Listing::failed;
        }
    }
    if (set.attribute == nullptr || set.coordinate == nullptr) {
        if ((output_error = flush_output(stdout)) != 0) return Listing::output_failed;
        std::fprintf(stderr, "%c\n", 7);
        if (set.coordinate == nullptr)
            std::fprintf(stderr, "*** Error opening coordinate file: \"%s\"!\n", set.coordinate_name.c_str());
        if (set.attribute == nullptr)
            std::fprintf(stderr, "*** Error opening attribute file : \"%s\"!\n", set.attribute_name.c_str());
        std::fputs("\n", stderr);
        close_boundary_set(operand);
        return Listing::failed;
    }
    const PairingResult result = pair_records(set, stdout, report, format);
    close_boundary_set(operand);
    if (result.output_error != 0) {
        output_error = result.output_error;
        return Listing::output_failed;
    }
    return result.failed ? Listing::failed : Listing::read;
}

// A file read by its content: a Gazetteer file, a TIGER/Line table or a
// zip of either.
Listing list_census_operand(const Operand& operand, const PlaceFormat& format, Report& report, int& output_error) {
    const FileResult result = list_census_file(operand.text, format, stdout, report);
    if (result.output_error != 0) {
        output_error = result.output_error;
        return Listing::output_failed;
    }
    return result.failed ? Listing::failed : Listing::read;
}

// Lists the input an operand names. If memory runs out (the system or a
// ulimit gives less than a table or a zip entry needs), that is reported
// and the run goes on to the next operand.
Listing list_operand(Operand& operand, const PlaceFormat& format, Report& report, int& output_error) {
    try {
        return operand.read_by_content ? list_census_operand(operand, format, report, output_error)
                                       : list_boundary_set(operand, format, report, output_error);
    } catch (const std::bad_alloc&) {
        report.message(operand.text, std::strerror(ENOMEM));
        return Listing::failed;
    }
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 1) return 0;
    PlaceFormat format;
    std::vector<const char*> operands;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* const argument = argv[i];
        if (options_ended || argument[0] != '-' || argument[1] == '\0') {  // "-" is an operand
            operands.push_back(argument);
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(argument, "--utf8") == 0) {
            format.utf8 = true;
        } else if (std::strcmp(argument, "--format") == 0 || std::strncmp(argument, "--format=", 9) == 0) {
            const char* name = argument[8] == '=' ? argument + 9 : i + 1 < argc ? argv[++i] : nullptr;
            if (name == nullptr) return usage_error(argument, "needs the format: lines, csv or geojson");
            if (!document_of(name, format.document))
                return usage_error(argument[8] == '=' ? std::string(argument) : std::string(argument) + " " + name,
                                   "no such format: the format is lines, csv or geojson");
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        } else if (std::strcmp(argument, "--version") == 0) {
            std::puts("placelist " PLACELIST_VERSION);
            return 0;
        } else {
            return usage_error(argument, "no such option");
        }
    }
    if (operands.empty()) return usage_error("", "");
    // Both documents are UTF-8, whatever the files' encodings.
    if (format.document != Document::lines) format.utf8 = true;

    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    bool any_failed = false;
    // Sets named by one of their files. If both files of a set are named
    // (placelist data/* names both), the set is listed once. The two paths
    // may be written differently (./pl34_d00.dat, data//pl34_d00a.dat), so a
    // set is known by its coordinate file's device and inode, or by its base
    // name if that file is missing.
    std::vector<std::pair<std::string, bool>> named_by_file;  // the set, by its coordinate file
    bool first = true;
    ConsoleReport report(stdout, stderr);
    std::fputs(document_start(format).c_str(), stdout);
    for (const char* argument : operands) {
        Operand operand = operand_of(argument);
        if (operand.names_set_file) {
            struct stat status {};
            const std::string key = ::stat(operand.set.coordinate_name.c_str(), &status) == 0
                                        ? "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)
                                        : "name " + operand.set.base;
            if (std::find(named_by_file.begin(), named_by_file.end(), std::pair{key, !operand.coordinate_file}) !=
                named_by_file.end())
                continue;
            named_by_file.emplace_back(key, operand.coordinate_file);
        }
        // Earlier operands' lines go out before this operand's messages.
        if (const int error = first ? 0 : flush_output(stdout); error != 0) return output_failed(error);
        first = false;
        int output_error = 0;
        switch (list_operand(operand, format, report, output_error)) {
        case Listing::read: break;
        case Listing::failed: any_failed = true; break;
        case Listing::output_failed: return output_failed(output_error);
        }
    }
    // A GeoJSON document left open after a failure parses in no reader,
    // which then takes no part of the places for all of them.
    if (!any_failed) std::fputs(document_end(format).c_str(), stdout);
    if (const int error = flush_output(stdout); error != 0) return output_failed(error);
    errno = 0;
    if (std::fclose(stdout) != 0) return output_failed(errno != 0 ? errno : EIO);
    return any_failed ? 1 : 0;
}

}  // namespace placelist
