#include "run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dem_reader.h"
#include "tile_file.h"

namespace demtile {

namespace {

const char USAGE[] = "Usage: demtile uncompressed_delimited_usgs_datafile (ie: wilmington-e)\n";

const char HELP[] =
    "\n"
    "Converts one USGS 1-degree, 3-arc-second DEM into an elevation tile named\n"
    "after its bounds (such as 34:35:77:78.elv) in the current directory.\n"
    "A DEM of \"-\" is read from standard input, so that a compressed DEM can be\n"
    "converted with: gunzip -c n34w078.dem.gz | demtile -\n";

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// "*** "NAME": TEXT" on standard error.
int fail(const std::string& name, const std::string& text) {
    std::fprintf(stderr, "*** \"%s\": %s\n", name.c_str(), text.c_str());
    return EXIT_FAILED;
}

// Ends the console line a failed conversion leaves open, then reports.
int fail_mid_line(const std::string& name, const std::string& text) {
    say("\n");
    return fail(name, text);
}

void show_progress(int column) {
    switch (column) {
    case 900: say(" 25%..."); break;
    case 600: say(" 50%..."); break;
    case 300: say(" 75%... "); break;
    default: break;
    }
}

// Opens the DEM; on failure reports it and returns null.
std::FILE* open_dem(const std::string& path) {
    if (path == "-") return stdin;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            fail(path, "File Not Found!");
        else
            fail(path, std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        fail(path, std::strerror(EISDIR));
        std::fclose(file);
        return nullptr;
    }
    return file;
}

int convert(std::FILE* dem, const std::string& dem_path);

}  // namespace

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("demtile " DEMTILE_VERSION);
        return 0;
    }
    if (argc != 2) {
        std::fputs(USAGE, stderr);
        return 0;
    }

    const std::string dem_path = argv[1];
    std::FILE* dem = open_dem(dem_path);
    if (dem == nullptr) return EXIT_FAILED;
    try {
        return convert(dem, dem_path);
    } catch (const std::bad_alloc&) {
        return fail_mid_line(dem_path, std::strerror(ENOMEM));
    }
}

namespace {

// Converts the DEM opened as `dem`, and closes it.
int convert(std::FILE* dem, const std::string& dem_path) {
    std::printf("Reading \"%s\"...", dem_path.c_str());
    std::fflush(stdout);

    DemReader reader;
    open_reader(reader, dem);
    DemHeader header = read_header_bounds(reader);
    auto grid = make_grid();
    if (grid == nullptr) {
        if (dem != stdin) std::fclose(dem);
        return fail_mid_line(dem_path, std::strerror(ENOMEM));
    }
    int complete = 0;
    if (header.fault == HeaderFault::none) complete = read_profiles(reader, *grid, show_progress);
    if (dem != stdin) std::fclose(dem);

    if (reader.read_error != 0) return fail_mid_line(dem_path, std::strerror(reader.read_error));
    switch (header.fault) {
    case HeaderFault::corner_not_number:
        return fail_mid_line(dem_path, std::string("not a USGS DEM: the ") + header.bad_field +
                                           " field holds no number");
    case HeaderFault::not_geographic:
        return fail_mid_line(dem_path, "not a geographic DEM: planimetric reference system code " +
                                           std::to_string(header.reference_system) +
                                           " (only 0, geographic, is converted)");
    case HeaderFault::none: break;
    }
    if (complete < PROFILE_POINTS)
        return fail_mid_line(dem_path, "the DEM ends early: " + std::to_string(complete) + " of " +
                                           std::to_string(PROFILE_POINTS) + " profiles complete");

    const std::string tile_name = tile_file_name(header.bounds);
    std::printf(" Done!\nWriting \"%s\"... ", tile_name.c_str());
    std::fflush(stdout);
    if (int error = save_tile(tile_name, header.bounds, *grid); error != 0)
        return fail_mid_line(tile_name, std::strerror(error));
    say("Done!\n");
    return 0;
}

}  // namespace

}  // namespace demtile
