#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary2000/boundary_set.h"
#include "census/census_file.h"
#include "place/place_line.h"
#include "boundary2000/record_pairing.h"

namespace placelist {

namespace {

const char USAGE[] = "\n*** Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n\n";

const char HELP[] =
    "Usage: placelist [--utf8] FILE... | sort > places.txt\n"
    "  e.g. placelist 2023_Gaz_place_national.zip tl_2023_34_place.zip | sort > places.txt\n"
    "       placelist pl34 cs34 pl42 cs42 | sort > places.txt\n"
    "\n"
    "Prints \"name, latitude, longitude\" for every place of each file, in the order\n"
    "given, longitude positive to the west. A file is read by what it holds,\n"
    "whatever its name:\n"
    "  - a Census Gazetteer file (2023_Gaz_place_national.txt, 2023_Gaz_cousubs_34.txt):\n"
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
    "A damaged record is reported on standard error and costs its own place alone.\n"
    "\n"
    "  --utf8     write the names in UTF-8 rather than in Latin-1\n"
    "  -h, --help, --version\n"
    "Options may stand anywhere; -- ends them.\n"
    "\n"
    "Exit status: 0 when every file was read; 1 when one could not be (it is\n"
    "reported and the next one follows), on a usage error, or when the list\n"
    "could not be written.\n";

// Reports a failed write to standard output; a pipe whose reader has gone
// (placelist pl34 | head -1) ends the run quietly.
int output_failed(int error) {
    if (error != EPIPE) std::fprintf(stderr, "*** standard output: %s\n", std::strerror(error));
    return 1;
}

// What became of one operand's input.
enum class Listing { read, failed, output_failed };

// What an operand that names no boundary set's files names instead, where
// that is plain: a directory, or a shapefile by its base name
// (tl_2023_34_place for tl_2023_34_place.dbf); "" otherwise.
std::string what_else(const std::string& operand) {
    struct stat status {};
    if (stat(operand.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::string folder = operand;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return "a directory, not a boundary set's base name: name the files in it (placelist " + folder + "/*)";
    }
    for (const char* suffix : {".dbf", ".DBF", ".shp", ".SHP"})
        if (access((operand + suffix).c_str(), F_OK) == 0)
            return "a shapefile's base name, not a boundary set's: name its table with its extension, \"" + operand +
                   (suffix[1] == 'd' || suffix[1] == 's' ? ".dbf" : ".DBF") + "\"";
    return "";
}

// Whether an operand is read by its content: it names an existing file
// that is not a directory, is no 2000 boundary file by its name
// (pl34_d00.dat), and is no base name of a 2000 set beside it (pl34 where
// pl34_d00.dat or pl34_d00a.dat exists).
bool read_by_content(const std::string& operand) {
    if (names_a_set_file(operand)) return false;
    struct stat status {};
    if (stat(operand.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    return access((operand + "_d00.dat").c_str(), F_OK) != 0 && access((operand + "_d00a.dat").c_str(), F_OK) != 0;
}

// One 2000 boundary set: its two files opened, the ones that cannot be
// reported (a bell, the coordinate file's message, the attribute file's,
// an empty line), or its records paired.
Listing list_boundary_set(BoundarySet& set, const PlaceFormat& format, int& output_error) {
    set.attribute = std::fopen(set.attribute_name.c_str(), "r");
    set.coordinate = std::fopen(set.coordinate_name.c_str(), "r");
    if (set.attribute == nullptr || set.coordinate == nullptr) {
        if ((output_error = flush_output(stdout)) != 0) return Listing::output_failed;
        std::fprintf(stderr, "%c\n", 7);
        if (set.coordinate == nullptr)
            std::fprintf(stderr, "*** Error opening coordinate file: \"%s\"!\n", set.coordinate_name.c_str());
        if (set.attribute == nullptr)
            std::fprintf(stderr, "*** Error opening attribute file : \"%s\"!\n", set.attribute_name.c_str());
        std::fputs("\n", stderr);
        // Neither file is there, and the operand names something else
        // that is: a directory, or a shapefile by its base name.
        if (set.attribute == nullptr && set.coordinate == nullptr)
            if (const std::string other = what_else(set.base); !other.empty())
                std::fprintf(stderr, "*** \"%s\": %s\n", set.base.c_str(), other.c_str());
        if (set.attribute != nullptr) std::fclose(set.attribute);
        if (set.coordinate != nullptr) std::fclose(set.coordinate);
        return Listing::failed;
    }
    const PairingResult result = pair_records(set, stdout, stderr, format);
    std::fclose(set.attribute);
    std::fclose(set.coordinate);
    if (result.output_error != 0) {
        output_error = result.output_error;
        return Listing::output_failed;
    }
    return result.failed ? Listing::failed : Listing::read;
}

// The input an operand names: a file read by its content (a Gazetteer
// file, a TIGER/Line table, a zip of either), or a 2000 boundary set, named
// by its base name or by either of its files.
Listing list_operand_of(const char* operand, const PlaceFormat& format, int& output_error) {
    if (std::strcmp(operand, "-") == 0 || read_by_content(operand)) {  // "-": standard input
        const FileResult result = list_census_file(operand, format, stdout, stderr);
        if (result.output_error != 0) {
            output_error = result.output_error;
            return Listing::output_failed;
        }
        return result.failed ? Listing::failed : Listing::read;
    }
    BoundarySet set = boundary_set_for(operand);
    return list_boundary_set(set, format, output_error);
}

// The same, where memory runs out (a system or a ulimit that gives less
// than a table or a zip's entry needs): said, and the next operand follows.
Listing list_operand(const char* operand, const PlaceFormat& format, int& output_error) {
    try {
        return list_operand_of(operand, format, output_error);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "*** \"%s\": %s\n", operand, std::strerror(ENOMEM));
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
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        } else if (std::strcmp(argument, "--version") == 0) {
            std::puts("placelist " PLACELIST_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "placelist: unknown option '%s'\n", argument);
            std::fputs(USAGE, stderr);
            return 1;
        }
    }
    if (operands.empty()) {
        std::fputs(USAGE, stderr);
        return 1;
    }

    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    bool any_failed = false;
    // The sets named by one of their files: a set whose other file was
    // named before it is listed once (placelist data/* names both), however
    // the two paths are written (./pl34_d00.dat, data//pl34_d00a.dat): a
    // set is known by its coordinate file, else by its base name.
    std::vector<std::pair<std::string, bool>> named_by_file;  // the set, by its coordinate file
    bool first = true;
    for (const char* operand : operands) {
        if (names_a_set_file(operand)) {
            const BoundarySet set = boundary_set_for(operand);
            struct stat status {};
            const std::string key = ::stat(set.coordinate_name.c_str(), &status) == 0
                                        ? "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)
                                        : "name " + set.base;
            const bool coordinate = std::string_view(operand).ends_with("_d00.dat");
            if (std::find(named_by_file.begin(), named_by_file.end(), std::pair{key, !coordinate}) != named_by_file.end())
                continue;
            named_by_file.emplace_back(key, coordinate);
        }
        // The lines of the operands before go out before the messages of
        // this one.
        if (const int error = first ? 0 : flush_output(stdout); error != 0) return output_failed(error);
        first = false;
        int output_error = 0;
        switch (list_operand(operand, format, output_error)) {
        case Listing::read: break;
        case Listing::failed: any_failed = true; break;
        case Listing::output_failed: return output_failed(output_error);
        }
    }
    if (const int error = flush_output(stdout); error != 0) return output_failed(error);
    errno = 0;
    if (std::fclose(stdout) != 0) return output_failed(errno != 0 ? errno : EIO);
    return any_failed ? 1 : 0;
}

}  // namespace placelist
