#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boundary_set.h"
#include "record_pairing.h"

namespace placelist {

namespace {

const char USAGE[] = "\n*** Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n\n";

const char HELP[] =
    "Usage: placelist [--utf8] pl34 cs34 pl42 cs42 | sort > places.txt\n"
    "\n"
    "Prints \"name, latitude, longitude\" for every named place of the 2000 Census\n"
    "cartographic boundary files BASE_d00.dat (coordinates) and BASE_d00a.dat\n"
    "(attributes) of each base name, longitude positive to the west. The names\n"
    "are written as the files have them, in Latin-1; --utf8 writes them in UTF-8.\n";

// Reports a failed write to standard output; a pipe whose reader has gone
// (placelist pl34 | head -1) ends the run quietly.
int output_failed(int error) {
    if (error != EPIPE) std::fprintf(stderr, "*** standard output: %s\n", std::strerror(error));
    return 1;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc < 1) return 0;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("placelist " PLACELIST_VERSION);
        return 0;
    }
    PlaceFormat format;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--utf8") == 0) {
        format.utf8 = true;
        first = 2;
    }
    if (argc <= first) {
        std::fputs(USAGE, stderr);
        return 1;
    }

    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    for (int i = first; i < argc; ++i) {
        BoundarySet set = make_boundary_set(argv[i]);
        set.attribute = std::fopen(set.attribute_name.c_str(), "r");
        set.coordinate = std::fopen(set.coordinate_name.c_str(), "r");
        if (set.attribute == nullptr || set.coordinate == nullptr) {
            if (std::fflush(stdout) != 0) return output_failed(errno);
            std::fprintf(stderr, "%c\n", 7);
            if (set.coordinate == nullptr)
                std::fprintf(stderr, "*** Error opening coordinate file: \"%s\"!\n", set.coordinate_name.c_str());
            if (set.attribute == nullptr)
                std::fprintf(stderr, "*** Error opening attribute file : \"%s\"!\n", set.attribute_name.c_str());
            std::fputs("\n", stderr);
            if (set.attribute != nullptr) std::fclose(set.attribute);
            if (set.coordinate != nullptr) std::fclose(set.coordinate);
            continue;
        }
        const int error = pair_records(set, stdout, stderr, format);
        std::fclose(set.attribute);
        std::fclose(set.coordinate);
        if (error != 0) return output_failed(error);
    }
    errno = 0;
    if (std::fflush(stdout) != 0) return output_failed(errno != 0 ? errno : EIO);
    if (std::fclose(stdout) != 0) return output_failed(errno != 0 ? errno : EIO);
    return 0;
}

}  // namespace placelist
