#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli/run.h"
#include "simd/instructions.h"

int main(int argc, char** argv) {
    // DEMTILE_INSTRUCTIONS not followed: said before anything else.
    if (const std::string& warning = demtile::instruction_choice().warning; !warning.empty())
        std::fprintf(stderr, "*** \"%s\": %s\n", demtile::INSTRUCTIONS_VARIABLE, warning.c_str());
    // A closed standard stream is given /dev/null, so that no file the run
    // opens takes its number. (The text of --help and --version then goes
    // nowhere, and the run says so.)
    const bool output_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0;
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Hitting a file size limit must fail the write, not kill the run in
    // the middle of a tile. A console that went away must not end the run
    // either.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return demtile::run(argc, argv, output_closed);
}
