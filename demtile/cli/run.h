// The demtile run: command line, console transcript and exit status.
#pragma once

#include <string>

namespace demtile {

constexpr int EXIT_FAILED = 255;  // a file was not converted: the tool's historical exit(-1)
constexpr int EXIT_USAGE = 1;     // a wrong command line
constexpr int EXIT_NOT_PRINTED = 1;  // the text of --help or --version could not be written

// demtile [OPTION]... FILE...: converts each elevation file ("-" for
// standard input) into its tiles, in the current directory or the one
// given. `output_closed` is true if the program started with standard
// output closed (it now points at /dev/null). Returns the exit status.
int run(int argc, char** argv, bool output_closed = false);

}  // namespace demtile
