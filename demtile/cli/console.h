// The console of a run: progress lines on standard output, failures and
// warnings on standard error. The only place demtile prints a conversion.
#pragma once

#include <string>

namespace demtile {

// Writes all of `text` to `descriptor` in as few writes as the system
// takes: one, for a line of the console. A console that cannot be written
// to (closed, full, a broken pipe) neither stops nor fails the conversion.
void write_whole(int descriptor, const std::string& text);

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
    void say(const std::string& text);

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
    void report(const std::string& name, const std::string& text);
};

}  // namespace demtile
