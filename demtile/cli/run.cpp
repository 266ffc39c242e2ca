#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "dem_source.h"
#include "geotiff/geotiff.h"
#include "tile/grid.h"
#include "picture/picture_png.h"
#include "picture/picture_rule.h"
#include "dem/profiles.h"
#include "tile/safe_file.h"
#include "srtm/srtm.h"
#include "tile/tile_file.h"

namespace demtile {

namespace {

const char USAGE_LINE[] = "Usage: demtile [OPTION]... FILE...\n";

const char USAGE[] =
    "Converts each elevation file (a USGS 1-degree DEM or an SRTM tile, as it is or\n"
    "gzip- or zip-compressed, or a GeoTIFF in latitude and longitude, as it is or\n"
    "in its zip or tar) into elevation tiles. \"demtile --help\" tells more.\n";

const char HELP[] =
    "Converts each 1-degree elevation file into an elevation tile named after its\n"
    "bounds (such as 34:35:77:78.elv): a USGS 1-degree DEM (3 arc-seconds, or\n"
    "Alaska's 6 and 9 x 3), or an SRTM-3 or SRTM-1 tile named by its corner\n"
    "(N34W078.hgt), as they are or gzip- or zip-compressed; or a GeoTIFF in\n"
    "latitude and longitude (Copernicus, ASTER GDEM, USGS 3DEP, a mosaic), as it\n"
    "is or in the zip or tar it is downloaded in, which gives the tile of each\n"
    "1-degree cell it covers. A product's companion files (ASTER's _num.tif,\n"
    "Copernicus' masks, SRTM's .num) and GDAL's side files (.aux.xml, .ovr, .tfw)\n"
    "are passed over with a note. A FILE of \"-\" is read from standard input:\n"
    "gunzip -c n34w078.dem.gz | demtile -\n"
    "\n"
    "  -d, --directory=DIR  write the tiles (and pictures) into DIR, which must\n"
    "                       exist and be writable; by default into the current\n"
    "                       directory\n"
    "      --preview        also draw each tile as a picture beside it\n"
    "                       (34:35:77:78.png) and print its legend: shaded relief\n"
    "                       tinted by elevation, north up, voids in magenta\n"
    "  -q, --quiet          no progress and no transcript; failures and warnings\n"
    "                       still go to standard error\n"
    "  -h, --help           print this text\n"
    "      --version        print the version\n"
    "      --               end the options: every argument after it is a FILE\n"
    "\n"
    "Options and files may come in any order. A file that fails is reported and\n"
    "the next one follows. Exit status: 0 when every file was converted, 255 when\n"
    "any failed, 1 for a wrong command line.\n"
    "Tile names may begin with \"-\": write ./ before them, as in\n"
    "head -4 ./-34:-33:-19:-18.elv\n";

// Writes all of `text` to `descriptor` in as few writes as the system
// takes: one, for a line of the console. A console that cannot be written
// to (closed, full, a broken pipe) neither stops nor fails the conversion.
void write_whole(int descriptor, const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t wrote = write(descriptor, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        at += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

// The console of the run. On a terminal each piece of a line shows as it
// comes, so that the progress marks are seen while the file is read.
// Anywhere else (a pipe, a log file) each line goes out whole, in one write,
// once it ends, so that the lines of runs side by side (xargs -P) never
// mix. Under --quiet there are none. Failures and warnings go to standard
// error, each a line, under --quiet too.
struct Console {
    bool quiet = false;
    bool live = false;  // standard output is a terminal
    std::string line;   // the open line (on a terminal, already shown)
};
Console console;

// Adds `text` to the open line; what a line feed ends is written.
void say(const std::string& text) {
    if (console.quiet) return;
    console.line += text;
    const std::size_t end = console.line.rfind('\n');
    if (console.live) write_whole(STDOUT_FILENO, text);
    if (end == std::string::npos) return;
    if (!console.live) write_whole(STDOUT_FILENO, console.line.substr(0, end + 1));
    console.line.erase(0, end + 1);
}

// Ends the open line, if any, as it stands, then reports "*** "NAME": TEXT"
// on standard error.
void fail(const std::string& name, const std::string& text) {
    if (!console.line.empty()) say("\n");
    write_whole(STDERR_FILENO, "*** \"" + name + "\": " + text + "\n");
}

// Ends the open line, if any, then reports "*** "NAME": warning: TEXT" on
// standard error: what a file that converted says of its tile's data or of
// its input. Under --quiet too.
void warn(const std::string& name, const std::string& text) {
    if (!console.line.empty()) say("\n");
    write_whole(STDERR_FILENO, "*** \"" + name + "\": warning: " + text + "\n");
}

// Ends the open line, if any, then reports "*** "NAME": passed over: TEXT"
// on standard error: a file that is none of the elevation files, and is no
// failure (a product's companion, a side file). Under --quiet too.
void pass_over(const std::string& name, const std::string& text) {
    if (!console.line.empty()) say("\n");
    write_whole(STDERR_FILENO, "*** \"" + name + "\": passed over: " + text + "\n");
}

// The tiles this run has written, each with the input that gave it: an
// input of the same cell replaces the tile, and says so.
std::map<std::string, std::string> tiles_written;

// The progress marks of the reading line, given the profiles' columns 1200
// down to 0.
void show_progress(int column) {
    switch (column) {
    case 900: say(" 25%..."); break;
    case 600: say(" 50%..."); break;
    case 300: say(" 75%... "); break;
    default: break;
    }
}

// What the command line asks for.
struct Request {
    enum Action { convert, help, version, usage_error } action = convert;
    std::string wrong;  // the argument that makes a usage error ("" for want of a file)
    std::string why;    // and what is wrong with it
    std::vector<std::string> files;
    bool preview = false;
    bool quiet = false;
    std::optional<std::string> directory;  // where tiles go, where given
};

// Options and files in any order; "--" ends the options, and "-" is a file
// (standard input). Short options may be run together (-qd DIR, -dDIR). The
// first --help, --version or wrong argument decides.
Request read_command_line(int argc, char** argv) {
    Request request;
    auto wrong = [&request](const std::string& argument, const char* why) {
        request.action = Request::usage_error;
        request.wrong = argument;
        request.why = why;
        return request;
    };
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            request.files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument.rfind("--", 0) == 0) {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            if (name == "--directory") {
                if (equals != std::string::npos) {
                    request.directory = argument.substr(equals + 1);
                } else if (i + 1 < argc) {
                    request.directory = argv[++i];
                } else {
                    return wrong(argument, "needs the directory for the tiles");
                }
            } else if (equals != std::string::npos) {
                return wrong(argument, "no such option");
            } else if (name == "--preview") {
                request.preview = true;
            } else if (name == "--quiet") {
                request.quiet = true;
            } else if (name == "--help") {
                request.action = Request::help;
                return request;
            } else if (name == "--version") {
                request.action = Request::version;
                return request;
            } else {
                return wrong(argument, "no such option");
            }
        } else {
            for (std::size_t k = 1; k < argument.size(); ++k) {
                const char letter = argument[k];
                if (letter == 'q') {
                    request.quiet = true;
                } else if (letter == 'h') {
                    request.action = Request::help;
                    return request;
                } else if (letter == 'd') {
                    if (k + 1 < argument.size()) {
                        request.directory = argument.substr(k + 1);
                    } else if (i + 1 < argc) {
                        request.directory = argv[++i];
                    } else {
                        return wrong("-d", "needs the directory for the tiles");
                    }
                    break;
                } else {
                    return wrong(std::string("-") + letter, "no such option");
                }
            }
        }
    }
    if (request.files.empty()) request.action = Request::usage_error;
    return request;
}

// "" where `directory` is one that the tiles can be written into, else
// what is wrong: found once, before any file is read.
std::string directory_fault(const std::string& directory) {
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0)
        return errno == ENOENT ? "no such directory (the directory for the tiles must exist)" : std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return "not a directory (the tiles go into a directory)";
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return std::string(std::strerror(errno)) + " (the directory for the tiles must be writable)";
    return "";
}

// How the files of a run are converted.
struct RunOptions {
    bool preview = false;
    std::string directory;  // "" for the current directory
};

// The path of the file `name` in the run's directory.
std::string output_path(const RunOptions& options, const std::string& name) {
    if (options.directory.empty()) return name;
    if (options.directory.back() == '/') return options.directory + name;
    return options.directory + "/" + name;
}

// Whether every one of a tile's 1200 x 1200 points is void (the grid's
// north row and west column are no part of it); the look stops at the
// first point that is not.
bool all_void(const ElevationGrid& grid) {
    for (int column = 0; column < TILE_CELLS; ++column) {
        const std::int32_t* profile = grid.profiles[column_profile(column)];
        for (int row = 0; row < TILE_CELLS; ++row)
            if (profile[row] != TILE_VOID) return false;
    }
    return true;
}
bool all_void(const SrtmPoints& points) {
    for (int row = 0; row < TILE_CELLS; ++row)
        for (int column = 0; column < TILE_CELLS; ++column)
            if (srtm_cell(points, row, column) != TILE_VOID) return false;
    return true;
}

// Writes one tile from its bounds and its cells into the run's directory,
// with `write_cells` (as write_tile does), and its picture of `grid` where
// the run draws them, each with its line on the console (and the picture's
// legend with it); the picture names the input, `path`, and its tile. A
// tile of voids alone is written, and a warning says so, whatever the
// input (a tile with some points void is not warned of: the sea of a 3DEP
// tile, lakes and radar shadows are voids of the data).
// Returns whether all was written.
bool write_tile_files(const RunOptions& options, const std::string& path, const TileBounds& bounds,
                      const std::function<int(int descriptor)>& write_cells, const ElevationGrid* grid,
                      bool void_tile) {
    const std::string tile_name = tile_file_name(bounds);
    const std::string tile_path = output_path(options, tile_name);
    const std::string picture_path = output_path(options, picture_file_name(bounds));
    say("Writing \"" + tile_path + "\"... ");
    // The tile and its picture as a pair: without --preview, an older
    // picture goes as the tile is replaced.
    std::optional<PictureRule> rule;
    FileWithPicture files;
    files.name = tile_path;
    files.write = write_cells;
    files.picture_name = picture_path;
    if (options.preview)
        files.write_picture = [&](int descriptor) {
            return write_picture(descriptor, *grid, *rule, {path, tile_name});
        };
    files.lock_wait.waiting = [&](const std::string& lock_name, int limit_ms) {
        fail(lock_name, "waiting for another process, which holds the lock of \"" + tile_path + "\" (at most " +
                            std::to_string(limit_ms / 1000) + " s)");
    };
    files.saved = [&] {
        say("Done!\n");
        // An input of a cell this run has written already replaces its tile.
        if (const auto earlier = tiles_written.find(tile_path); earlier != tiles_written.end())
            warn(path, tile_path + " replaces the tile \"" + earlier->second + "\" gave earlier in this run");
        tiles_written[tile_path] = path;
        if (void_tile)
            warn(path, tile_name + " is void: none of its " + std::to_string(TILE_CELLS * TILE_CELLS) +
                           " points has an elevation");
        if (!options.preview) return;
        say("Drawing \"" + picture_path + "\"... ");
        rule = picture_rule(*grid, bounds);
    };
    if (const SaveFailure failure = save_with_picture(files); failure.error != 0) {
        fail(failure.name, failure.text.empty() ? std::strerror(failure.error) : failure.text);
        return false;
    }
    if (options.preview) say("Done!\n" + legend_line(rule->legend) + "\n");
    return true;
}

bool write_tile_files(const RunOptions& options, const std::string& path, const TileBounds& bounds,
                      const ElevationGrid& grid) {
    return write_tile_files(
        options, path, bounds, [&](int descriptor) { return write_tile(descriptor, bounds, grid); }, &grid,
        all_void(grid));
}

// An SRTM tile's points make no picture (a run that draws them reads the
// tile into the grid).
bool write_tile_files(const RunOptions& options, const std::string& path, const TileBounds& bounds,
                      const SrtmPoints& points) {
    return write_tile_files(
        options, path, bounds, [&](int descriptor) { return write_tile(descriptor, bounds, points); }, nullptr,
        all_void(points));
}

// Converts a GeoTIFF into the tile of each cell it covers. Its cells are
// read a few side by side at a time, each group on a reading line of its
// own and each tile on its writing line; the warnings of a group (points
// left void) follow its reading line, on standard error. A tile that
// cannot be written is reported, and the other cells' tiles follow. Returns
// whether every tile was written.
bool convert_geotiff_input(const std::string& path, const ElevationInput& input, const RunOptions& options) {
    bool reading = true;  // a reading line is open
    std::vector<std::string> warnings;
    GeoTiffEvents events;
    events.group = [&](std::size_t group) {
        if (group == 0) return;
        say("Reading \"" + path + "\"...");
        reading = true;
    };
    events.progress = show_progress;
    events.warning = [&](const std::string& text) { warnings.push_back(text); };
    events.tile = [&](const TileBounds& bounds, const ElevationGrid& grid) {
        if (reading) {
            say(" Done!\n");
            reading = false;
            for (const std::string& text : warnings) warn(path, text);
            warnings.clear();
        }
        return write_tile_files(options, path, bounds, grid) ? 0 : EXIT_FAILED;
    };
    // A cell whose samples could not all be decoded: its tile is not
    // written, and the reading line ends where it stands.
    events.cell_failed = [&](const TileBounds& bounds, const std::string& text) {
        if (reading) {
            say("\n");
            reading = false;
            for (const std::string& warning : warnings) warn(path, warning);
            warnings.clear();
        }
        fail(path, tile_file_name(bounds) + " is not written: " + text);
        return EXIT_FAILED;
    };
    const GeoTiffResult result = convert_geotiff(path == "-" ? "" : path, input.raster, events);
    if (!result.refused.empty()) fail(path, result.refused);
    if (result.refused.empty() && !input.warning.empty()) warn(path, input.warning);
    return result.refused.empty() && result.status == 0;
}

// The reading step of an SRTM tile, into the grid or its points.
template <typename Cells>
std::string read_srtm_elevations(ByteReader& reader, const ElevationInput& input, Cells& cells, TileBounds& bounds,
                                 const ProgressHook& hook) {
    const std::string refused = read_srtm_tile(reader, input.inner_name, input.zip_name, input.size, cells, bounds, hook);
    // Taken for a tile by its name's corner alone: of another size, it is
    // what its header says.
    return refused.empty() || input.dem_refusal.empty() ? refused : input.dem_refusal;
}

// The rest of a conversion of the opened `input`: `read(reader, bounds)`
// reads its elevations and returns "" or the refusal, then, where all was
// read, `write(bounds)` writes the tile and returns whether it did.
template <typename Read, typename Write>
bool read_then_write(const std::string& path, ElevationInput& input, Read read, Write write) {
    ByteReader reader;
    open_reader(reader, input.source);
    TileBounds bounds;
    const std::string refused = read(reader, bounds);
    const InputEnd end = finish_input(input, !refused.empty());
    input.state.reset();  // closes the input
    // A failure to read says why before what was read of it, and a damaged
    // compressed file explains any other fault it led to.
    for (const std::string& failure : {reader.failure, end.failure, refused}) {
        if (failure.empty()) continue;
        fail(path, failure);
        return false;
    }
    say(" Done!\n");
    if (!write(bounds)) return false;
    if (!end.warning.empty()) warn(path, end.warning);
    return true;
}

// Converts the elevation file at `path` ("-": standard input): reads it,
// with its line on the console, then writes its tile. Returns whether it
// was converted.
bool convert(const std::string& path, const RunOptions& options) {
    ElevationInput input;
    if (std::string refused = open_elevation_input(path, input); !refused.empty()) {
        fail(path, refused);
        return false;
    }
    // A product's companion or a side file given with the elevation files
    // (dems/*) is no failure: it is named and passed over.
    if (!input.passed_over.empty()) {
        pass_over(path, input.passed_over);
        return true;
    }
    say("Reading \"" + path + "\"...");
    if (input.kind == ElevationKind::geotiff) return convert_geotiff_input(path, input, options);

    // An SRTM tile of a run without pictures is read as its rows of points,
    // half the grid's size, and its tile written from them.
    if (input.kind == ElevationKind::srtm && !options.preview) {
        auto points = make_srtm_points();
        if (points == nullptr) {
            fail(path, std::strerror(ENOMEM));
            return false;
        }
        return read_then_write(
            path, input,
            [&](ByteReader& reader, TileBounds& bounds) {
                return read_elevations(reader, input, *points, bounds, show_progress);
            },
            [&](const TileBounds& bounds) { return write_tile_files(options, path, bounds, *points); });
    }
    auto grid = make_grid();
    if (grid == nullptr) {
        fail(path, std::strerror(ENOMEM));
        return false;
    }
    return read_then_write(
        path, input,
        [&](ByteReader& reader, TileBounds& bounds) {
            return read_elevations(reader, input, *grid, bounds, show_progress);
        },
        [&](const TileBounds& bounds) { return write_tile_files(options, path, bounds, *grid); });
}

}  // namespace

std::string read_elevations(ByteReader& reader, const ElevationInput& input, ElevationGrid& grid, TileBounds& bounds,
                            const ProgressHook& hook) {
    switch (input.kind) {
    case ElevationKind::dem: return read_dem(reader, grid, bounds, hook, input.outer_name.empty());
    case ElevationKind::srtm: return read_srtm_elevations(reader, input, grid, bounds, hook);
    case ElevationKind::geotiff: return "a GeoTIFF is read in place (convert_geotiff), not as a stream";
    }
    return "";
}

std::string read_elevations(ByteReader& reader, const ElevationInput& input, SrtmPoints& points, TileBounds& bounds,
                            const ProgressHook& hook) {
    return read_srtm_elevations(reader, input, points, bounds, hook);
}

namespace {

// Prints the text of --help or --version, which is what the run is for: a
// standard output that was closed, is full or fails fails the run, with a
// message (but for a pipe whose reader has gone: demtile --help | head -1).
int print_text(const std::string& text, bool output_closed) {
    const int error = output_closed ? EBADF : write_all(STDOUT_FILENO, text.data(), text.size());
    if (error == 0) return 0;
    if (error != EPIPE) write_whole(STDERR_FILENO, std::string("*** standard output: ") + std::strerror(error) + "\n");
    return EXIT_NOT_PRINTED;
}

}  // namespace

int run(int argc, char** argv, bool output_closed) {
    const Request request = read_command_line(argc, argv);
    switch (request.action) {
    case Request::help: return print_text(std::string(USAGE_LINE) + HELP, output_closed);
    case Request::version: return print_text("demtile " DEMTILE_VERSION "\n", output_closed);
    case Request::usage_error: {
        std::string text;
        if (!request.wrong.empty()) text = "*** \"" + request.wrong + "\": " + request.why + "\n";
        write_whole(STDERR_FILENO, text + USAGE_LINE + USAGE);
        return EXIT_USAGE;
    }
    case Request::convert: break;
    }

    console = Console{};
    tiles_written.clear();
    console.quiet = request.quiet;
    console.live = isatty(STDOUT_FILENO) != 0;
    RunOptions options;
    options.preview = request.preview;
    if (request.directory) {
        if (std::string fault = directory_fault(*request.directory); !fault.empty()) {
            fail(*request.directory, fault);
            return EXIT_FAILED;
        }
        options.directory = *request.directory;
    }
    bool all_converted = true;
    for (const std::string& path : request.files) {
        bool converted = false;
        try {
            converted = convert(path, options);
        } catch (const std::bad_alloc&) {
            fail(path, std::strerror(ENOMEM));
        }
        if (!converted) all_converted = false;
    }
    return all_converted ? 0 : EXIT_FAILED;
}

}  // namespace demtile
