// The demtile run: command line, console transcript and exit status.
#pragma once

namespace demtile {

constexpr int EXIT_FAILED = 255;  // a file was not converted: the tool's historical exit(-1)
constexpr int EXIT_USAGE = 1;     // a wrong command line

// demtile [OPTION]... FILE...: converts each elevation file ("-" for
// standard input) into its tile, in the current directory or the one
// given. Returns the exit status.
int run(int argc, char** argv);

}  // namespace demtile
