#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace demtile {

void write_whole(int descriptor, const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t wrote = write(descriptor, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        at += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

void Console::say(const std::string& text) {
    if (quiet) return;
    line += text;
    const std::size_t end = line.rfind('\n');
    if (live) write_whole(STDOUT_FILENO, text);
    if (end == std::string::npos) return;
    if (!live) write_whole(STDOUT_FILENO, line.substr(0, end + 1));
    line.erase(0, end + 1);
}

void Console::report(const std::string& name, const std::string& text) {
    if (!line.empty()) say("\n");
    write_whole(STDERR_FILENO, "*** \"" + name + "\": " + text + "\n");
}

}  // namespace demtile
