// The demtile run: command line, console transcript and exit status.
#pragma once

namespace demtile {

constexpr int EXIT_FAILED = 255;  // the tool's historical exit(-1)

// Converts the DEM named by argv[1] ("-" for standard input) into its tile in
// the current directory. Returns the exit status.
int run(int argc, char** argv);

}  // namespace demtile
