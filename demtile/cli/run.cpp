#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "picture/picture_rule.h"
#include "tile/safe_file.h"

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

    // Adds `text` to the open line; what a line feed ends is written.
    void say(const std::string& text) {
        if (quiet) return;
        line += text;
        const std::size_t end = line.rfind('\n');
        if (live) write_whole(STDOUT_FILENO, text);
        if (end == std::string::npos) return;
        if (!live) write_whole(STDOUT_FILENO, line.substr(0, end + 1));
        line.erase(0, end + 1);
    }

    // Ends the open line, if any, as it stands, then reports
    // "*** "NAME": TEXT" on standard error.
    void fail(const std::string& name, const std::string& text) { report(name, text); }

    // "*** "NAME": warning: TEXT": what a file that converted says of its
    // tile's data or of its input.
    void warn(const std::string& name, const std::string& text) { report(name, "warning: " + text); }

    // "*** "NAME": passed over: TEXT": a file that is none of the elevation
    // files, and is no failure (a product's companion, a side file).
    void pass_over(const std::string& name, const std::string& text) { report(name, "passed over: " + text); }

private:
    void report(const std::string& name, const std::string& text) {
        if (!line.empty()) say("\n");
        write_whole(STDERR_FILENO, "*** \"" + name + "\": " + text + "\n");
    }
};

// A run: its console, and the tiles it has written, each with the input
// that gave it (an input of the same cell replaces the tile, and says so).
// It hears each conversion's events and puts them on the console.
class Run final : public ConvertEvents {
public:
    Console console;
    std::string path;  // the file being converted

    void reading() override { console.say("Reading \"" + path + "\"..."); }
    // The progress marks of the reading line.
    void progress(int column) override {
        switch (column) {
        case 900: console.say(" 25%..."); break;
        case 600: console.say(" 50%..."); break;
        case 300: console.say(" 75%... "); break;
        default: break;
        }
    }
    void read() override { console.say(" Done!\n"); }
    void writing(const std::string& tile_path) override { console.say("Writing \"" + tile_path + "\"... "); }
    void tile_written(const std::string& tile_path) override {
        console.say("Done!\n");
        if (const auto earlier = tiles_written_.find(tile_path); earlier != tiles_written_.end())
            console.warn(path, tile_path + " replaces the tile \"" + earlier->second + "\" gave earlier in this run");
        tiles_written_[tile_path] = path;
    }
    void drawing(const std::string& picture_path) override { console.say("Drawing \"" + picture_path + "\"... "); }
    void drawn(const PictureLegend& legend) override { console.say("Done!\n" + legend_line(legend) + "\n"); }
    void passed_over(const std::string& text) override { console.pass_over(path, text); }
    void warning(const std::string& name, const std::string& text) override { console.warn(name, text); }
    void failure(const std::string& name, const std::string& text) override { console.fail(name, text); }

private:
    std::map<std::string, std::string> tiles_written_;
};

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

    Run state;
    state.console.quiet = request.quiet;
    state.console.live = isatty(STDOUT_FILENO) != 0;
    ConvertOptions options;
    options.preview = request.preview;
    if (request.directory) {
        if (std::string fault = directory_fault(*request.directory); !fault.empty()) {
            state.console.fail(*request.directory, fault);
            return EXIT_FAILED;
        }
        options.directory = *request.directory;
    }
    bool all_converted = true;
    for (const std::string& path : request.files) {
        state.path = path;
        bool converted = false;
        try {
            converted = convert_file(path, options, state);
        } catch (const std::bad_alloc&) {
            state.console.fail(path, std::strerror(ENOMEM));
        }
        if (!converted) all_converted = false;
    }
    return all_converted ? 0 : EXIT_FAILED;
}

}  // namespace demtile
