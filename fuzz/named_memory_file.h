// A harness's input as a file of its own: the bytes after the first in a
// memory file, reached under the name the first byte picks from `names`,
// in a directory of the harness's process.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz_checks {

// Calls `use(path)` with the file's path. `harness` names the directory.
template <std::size_t N, class Use>
void with_named_memory_file(const char* harness, const char* const (&names)[N], const std::uint8_t* data,
                            std::size_t size, Use use) {
    if (size == 0) return;
    static const std::string directory = [harness] {
        std::string path = std::string("/tmp/fuzz_") + harness + "." + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    const int fd = memfd_create("input", 0);
    if (fd < 0) std::abort();
    if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    const std::string link = directory + "/" + names[data[0] % N];
    unlink(link.c_str());
    if (symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.c_str()) == 0) {
        use(link);
        unlink(link.c_str());
    }
    close(fd);
}

}  // namespace fuzz_checks
