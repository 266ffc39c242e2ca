// The placelist run: the command line, failures to open, and the exit
// status.
#pragma once

namespace placelist {

// Prints the place lines of each operand, in the order given. Returns the
// exit status.
int run(int argc, char** argv);

}  // namespace placelist
