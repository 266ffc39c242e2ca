#include <csignal>

#include "run.h"

int main(int argc, char** argv) {
    // A file size limit must fail the write, not kill the run mid-tile.
    std::signal(SIGXFSZ, SIG_IGN);
    return demtile::run(argc, argv);
}
