// The placelist run: command line, open failures and exit status.
#pragma once

namespace placelist {

// Prints the place lines of each base name's boundary files, in the order
// given. Returns the exit status.
int run(int argc, char** argv);

}  // namespace placelist
