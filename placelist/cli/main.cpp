#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/console_report.h"
#include "cli/run.h"
#include "input/instructions.h"

int main(int argc, char** argv) {
    // PLACELIST_INSTRUCTIONS not followed: said before anything else.
    if (const std::string& warning = placelist::instructions_warning(); !warning.empty())
        placelist::ConsoleReport(stdout, stderr).message(placelist::INSTRUCTIONS_VARIABLE, warning);
    // A closed standard output would lose every place line: that is a
    // failure. A closed standard input or error gets /dev/null, so that no
    // file the run opens takes its place.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        if (fcntl(STDERR_FILENO, F_GETFD) >= 0) std::fprintf(stderr, "*** standard output: %s\n", std::strerror(EBADF));
        return 1;
    }
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) open("/dev/null", O_RDONLY);
    if (fcntl(STDERR_FILENO, F_GETFD) < 0) open("/dev/null", O_WRONLY);
    // A file size limit (ulimit -f) makes a write fail, as a full disk
    // does, rather than end the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return placelist::run(argc, argv);
}
