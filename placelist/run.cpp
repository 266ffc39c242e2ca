#include "run.h"

#include <cstdio>
#include <cstring>

#include "boundary_set.h"
#include "record_pairing.h"

namespace placelist {

namespace {

const char USAGE[] = "\n*** Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n\n";

const char HELP[] =
    "Prints \"name, latitude, longitude\" for every named place of the 2000 Census\n"
    "cartographic boundary files BASE_d00.dat (coordinates) and BASE_d00a.dat\n"
    "(attributes) of each base name, longitude positive to the west.\n";

}  // namespace

int run(int argc, char** argv) {
    if (argc < 1) return 0;
    if (argc == 1) {
        std::fputs(USAGE, stderr);
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Usage: placelist pl34 cs34 pl42 cs42 | sort > outputfile\n\n", stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("placelist " PLACELIST_VERSION);
        return 0;
    }

    static char output_buffer[1 << 16];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    for (int i = 1; i < argc; ++i) {
        BoundarySet set = make_boundary_set(argv[i]);
        set.attribute = std::fopen(set.attribute_name.c_str(), "r");
        set.coordinate = std::fopen(set.coordinate_name.c_str(), "r");
        if (set.attribute == nullptr || set.coordinate == nullptr) {
            std::fflush(stdout);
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
        pair_records(set, stdout, stderr);
        std::fclose(set.attribute);
        std::fclose(set.coordinate);
    }
    return 0;
}

}  // namespace placelist
