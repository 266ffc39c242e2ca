#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/console_report.h"
#include "cli/run.h"
#include "place/instructions.h"

int main(int argc, char** argv) {
    // If PLACELIST_INSTRUCTIONS could not be followed, say so first.
    if (const std::string& warning = placelist::instructions_warning(); !warning.empty())
        placelist::ConsoleReport(stdout, stderr).message(placelist::INSTRUCTIONS_VARIABLE, warning);
    // A closed standard output would lose every place line, so it is a
    // failure. A closed standard input or error is opened on /dev/null, so
    // that no file the run opens later takes its descriptor.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        if (fcntl(STDERR_FILENO, F_GETFD) >= 0) std::fprintf(stderr, "*** standard output: %s\n", std::strerror(EBADF));
        return 1;
    }
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) open("/dev/null", O_RDONLY);
    if (fcntl(STDERR_FILENO, F_GETFD) < 0) open("/dev/null", O_WRONLY);
    // With SIGXFSZ ignored, a file size limit (ulimit -f) makes a write fail
    // as a full disk does, instead of killing the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return placelist::run(argc, argv);
}
