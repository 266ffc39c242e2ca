#include "cli/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "convert.h"
#include "picture/picture_rule.h"
#include "tile/safe_file.h"

namespace demtile {

namespace {

// A run: its console, and the tiles it has written, each with the input
// that gave it. A later input of the same cell replaces the tile, with a
// warning. The run receives each conversion's events and shows them on
// the console.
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
    void kept(const std::string& tile_path) override {
        console.pass_over(path, tile_path + " is there already, and --no-clobber keeps it");
    }
    void drawing(const std::string& picture_path) override { console.say("Drawing \"" + picture_path + "\"... "); }
    void drawn(const PictureLegend& legend) override { console.say("Done!\n" + legend_line(legend) + "\n"); }
    void passed_over(const std::string& text) override { console.pass_over(path, text); }
    void warning(const std::string& name, const std::string& text) override { console.warn(name, text); }
    void failure(const std::string& name, const std::string& text) override { console.fail(name, text); }

private:
    std::map<std::string, std::string> tiles_written_;
};

// Returns "" if the tiles can be written into `directory`, else what is
// wrong with it. It is checked once, before any file is read.
std::string directory_fault(const std::string& directory) {
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0)
        return errno == ENOENT ? "no such directory (the directory for the tiles must exist)" : std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return "not a directory (the tiles go into a directory)";
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return std::string(std::strerror(errno)) + " (the directory for the tiles must be writable)";
    return "";
}

// Prints the text of --help or --version. Printing it is the whole point
// of the run, so if standard output was closed, is full or fails, the run
// fails with a message. The exception is a pipe whose reader has gone
// (demtile --help | head -1).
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
    if (request.reader == "gdal") options.reader = ConvertOptions::Reader::gdal;
    if (request.reader == "native") options.reader = ConvertOptions::Reader::native;
    options.cells.partial = request.partial;
    options.average = request.average;
    options.cells.limited = request.limited;
    options.cells.south_from = request.south_from, options.cells.south_to = request.south_to;
    options.cells.west_from = request.west_from, options.cells.west_to = request.west_to;
    options.preview_range = request.preview_range;
    options.no_clobber = request.no_clobber;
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
