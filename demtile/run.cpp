#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dem_header.h"
#include "dem_reader.h"
#include "dem_source.h"
#include "grid.h"
#include "preview.h"
#include "profiles.h"
#include "srtm.h"
#include "tile_file.h"

namespace demtile {

namespace {

const char USAGE[] = "Usage: demtile uncompressed_delimited_usgs_datafile (ie: wilmington-e)\n";

const char HELP[] =
    "\n"
    "Converts one 1-degree elevation file into an elevation tile named after its\n"
    "bounds (such as 34:35:77:78.elv) in the current directory: a USGS 1-degree DEM\n"
    "(3 arc-seconds, or Alaska's 6 and 9 x 3), or an SRTM-3 or SRTM-1 tile named\n"
    "by its corner (N34W078.hgt), as they are or gzip- or zip-compressed.\n"
    "A file of \"-\" is read from standard input: gunzip -c n34w078.dem.gz | demtile -\n"
    "demtile --preview FILE also draws the tile as a picture beside it (34:35:77:78.png):\n"
    "shaded relief tinted by elevation, north up, voids in magenta.\n";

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

// Reads an SRTM tile into the grid; "" or the text of the refusal.
std::string read_srtm_tile(DemReader& reader, const ElevationInput& input, ElevationGrid& grid, TileBounds& bounds) {
    // The corner is in the tile's own name; inside a zip, in the entry's,
    // else in the zip's.
    if (!srtm_corner(input.inner_name, bounds) &&
        (input.container != Container::zip || !srtm_corner(input.outer_name, bounds)))
        return "an SRTM tile's name must begin with its south-west corner, such as N34W078 (\"" + input.inner_name +
               "\" does not)";
    const int side = srtm_side(input.size);
    if (side == 0)
        return "an SRTM tile is " + std::to_string(SRTM3_BYTES) + " bytes (SRTM-3) or " + std::to_string(SRTM1_BYTES) +
               " (SRTM-1); this one is " + (input.size < 0 ? std::string("of unknown size") : std::to_string(input.size));
    if (!read_srtm(reader, side, grid, show_progress)) return "the SRTM tile ends early";
    return "";
}

// Reads a DEM into the grid; "" or the text of the refusal.
std::string read_dem(DemReader& reader, bool from_standard_input, ElevationGrid& grid, TileBounds& bounds) {
    const DemHeader header = read_header_bounds(reader);
    if (header.fault != HeaderFault::none) {
        std::string text = header_fault_text(header);
        if (from_standard_input && header.fault == HeaderFault::corner_not_number)
            text += " (an SRTM tile is given by its name, which holds its corner)";
        return text;
    }
    const ProfileResult profiles = read_profiles(reader, grid, show_progress, header.layout);
    if (profiles.fault != ProfileFault::none) return profile_fault_text(profiles);
    bounds = header.bounds;
    return "";
}

// Reads on to the end of a compressed stream, up to DRAIN_LIMIT bytes more.
constexpr std::uint64_t DRAIN_LIMIT = std::uint64_t{64} << 20;
void drain_compressed(DemReader& reader) {
    set_limit(reader, UINT64_MAX);
    const std::uint64_t stop = reader_offset(reader) + DRAIN_LIMIT;
    while (reader_offset(reader) < stop && fill_buffer(reader, 1) > 0) reader.next = reader.end;
}

// Converts the elevation file at `path` ("-": standard input) into its tile,
// and draws its picture where `preview` is set.
int convert(const std::string& path, bool preview) {
    ElevationInput input;
    if (std::string refused = open_elevation_input(path, input); !refused.empty()) return fail(path, refused);
    std::printf("Reading \"%s\"...", path.c_str());
    std::fflush(stdout);

    auto grid = make_grid();
    if (grid == nullptr) return fail_mid_line(path, std::strerror(ENOMEM));
    DemReader reader;
    open_reader(reader, input.source);
    TileBounds bounds;
    const std::string refused = input.kind == ElevationKind::srtm ? read_srtm_tile(reader, input, *grid, bounds)
                                                                  : read_dem(reader, path == "-", *grid, bounds);
    // A compressed file is read to its end, where its checksum is checked: a
    // damaged one is refused with the library's reason, which explains any
    // other fault it led to.
    if (input.container != Container::plain) drain_compressed(reader);
    input.state.reset();  // closes the input
    // A failure to read says why before what was read of it.
    if (!reader.failure.empty()) return fail_mid_line(path, reader.failure);
    if (!refused.empty()) return fail_mid_line(path, refused);

    const std::string tile_name = tile_file_name(bounds);
    std::printf(" Done!\nWriting \"%s\"... ", tile_name.c_str());
    std::fflush(stdout);
    if (int error = save_tile(tile_name, bounds, *grid); error != 0) return fail_mid_line(tile_name, std::strerror(error));
    say("Done!\n");
    if (preview) {
        const std::string picture_name = preview_file_name(bounds);
        std::printf("Drawing \"%s\"... ", picture_name.c_str());
        std::fflush(stdout);
        if (int error = save_preview(picture_name, *grid, bounds); error != 0)
            return fail_mid_line(picture_name, std::strerror(error));
        say("Done!\n");
    }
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
    const bool preview = argc == 3 && std::strcmp(argv[1], "--preview") == 0;
    if (argc != 2 && !preview) {
        std::fputs(USAGE, stderr);
        return 0;
    }

    const std::string path = argv[argc - 1];
    try {
        return convert(path, preview);
    } catch (const std::bad_alloc&) {
        return fail_mid_line(path, std::strerror(ENOMEM));
    }
}

}  // namespace demtile
