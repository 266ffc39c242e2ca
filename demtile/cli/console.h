// The console of a run: progress lines on standard output, failures and
// warnings on standard error. This is the only place where demtile prints
// anything about a conversion.
#pragma once

#include <string>

namespace demtile {

// Writes all of `text` to `descriptor` in as few writes as the system
// allows (one, for a console line). If the console cannot be written to
// (closed, full, a broken pipe), the conversion neither stops nor fails.
void write_whole(int descriptor, const std::string& text);

// The console of the run. On a terminal, each piece of a line shows as it
// comes, so the progress marks are seen while the file is read. Anywhere
// else (a pipe, a log file), each line is written whole, in one write,
// once it ends. That way the lines of runs side by side (xargs -P) never
// mix. --quiet turns these lines off. Failures and warnings still go to
// standard error, one line each, even under --quiet.
struct Console {
    bool quiet = false;
    bool live = false;  // standard output is a terminal
    std::string line;   // the open line (on a terminal, already shown)

    // Adds `text` to the open line. A line is written once a line feed
    // ends it.
    void say(const std::string& text);

    // Ends the open line, if any, as it stands. Then writes
    // "*** "NAME": TEXT" to standard error.
    void fail(const std::string& name, const std::string& text) { report(name, text); }

    // Writes "*** "NAME": warning: TEXT": a problem with a converted
    // file's data or input.
    void warn(const std::string& name, const std::string& text) { report(name, "warning: " + text); }

    // Writes "*** "NAME": passed over: TEXT": the file holds no elevations
    // (a product's companion, a side file). This is not a failure.
    void pass_over(const std::string& name, const std::string& text) { report(name, "passed over: " + text); }

private:
    void report(const std::string& name, const std::string& text);
};

}  // namespace demtile
