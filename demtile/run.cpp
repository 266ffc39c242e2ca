#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dem_header.h"
#include "dem_reader.h"
#include "grid.h"
#include "profiles.h"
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

// The console is not the product: a console that cannot be written to
// (closed, a broken pipe) neither stops nor fails the conversion.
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

// Opens the DEM; on failure reports it and returns -1.
int open_dem(const std::string& path) {
    if (path == "-") return STDIN_FILENO;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        fail(path, errno == ENOENT ? "File Not Found!" : std::strerror(errno));
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        fail(path, std::strerror(EISDIR));
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// Converts the DEM open as `dem`, and closes it.
int convert(int dem, const std::string& dem_path) {
    std::printf("Reading \"%s\"...", dem_path.c_str());
    std::fflush(stdout);

    auto grid = make_grid();
    if (grid == nullptr) {
        if (dem != STDIN_FILENO) close(dem);
        return fail_mid_line(dem_path, std::strerror(ENOMEM));
    }
    DemReader reader;
    int descriptor = dem;
    open_reader(reader, ByteSource{read_descriptor, &descriptor});
    const DemHeader header = read_header_bounds(reader);
    ProfileResult profiles;
    if (header.fault == HeaderFault::none) profiles = read_profiles(reader, *grid, show_progress);
    if (dem != STDIN_FILENO) close(dem);

    if (!reader.failure.empty()) return fail_mid_line(dem_path, reader.failure);
    if (header.fault != HeaderFault::none) return fail_mid_line(dem_path, header_fault_text(header));
    if (profiles.fault != ProfileFault::none) return fail_mid_line(dem_path, profile_fault_text(profiles));

    const std::string tile_name = tile_file_name(header.bounds);
    std::printf(" Done!\nWriting \"%s\"... ", tile_name.c_str());
    std::fflush(stdout);
    if (int error = save_tile(tile_name, header.bounds, *grid); error != 0)
        return fail_mid_line(tile_name, std::strerror(error));
    say("Done!\n");
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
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
    const int dem = open_dem(dem_path);
    if (dem < 0) return EXIT_FAILED;
    try {
        return convert(dem, dem_path);
    } catch (const std::bad_alloc&) {
        return fail_mid_line(dem_path, std::strerror(ENOMEM));
    }
}

}  // namespace demtile
