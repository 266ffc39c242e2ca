// The floor of a conversion: the input and the output and nothing between.
// For each FILE it reads the file to its end and writes SIZE bytes into a
// new file of the file's name plus ".floor" in the current directory, both
// 1 MiB at a time through one buffer that is faulted in once, as a program
// that only moved the bytes would. Given many files it loops over them in
// one process, the floor of a batch. A FILE of /dev/null only writes.
//   io_floor SIZE FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_file.h"

namespace {

bool move_bytes(const char* path, std::size_t size, char* buffer) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return bench::floor_failure(path, std::strerror(errno));
    for (;;) {
        const ssize_t got = read(in, buffer, bench::FLOOR_CHUNK);
        if (got < 0) return bench::floor_failure(path, std::strerror(errno));
        if (got == 0) break;
    }
    close(in);
    return bench::write_floor_file(path, size, buffer);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: io_floor SIZE FILE...\n", stderr);
        return 2;
    }
    const auto size = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    alignas(4096) static char buffer[bench::FLOOR_CHUNK];
    std::memset(buffer, '\n', sizeof buffer);  // faulted in once, before the work
    for (int i = 2; i < argc; ++i)
        if (!move_bytes(argv[i], size, buffer)) return 1;
    return 0;
}
