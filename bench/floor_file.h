// The write of the floors of a conversion: a new file of the tile's size,
// named after the input (its last component plus ".floor"), in the current
// directory, 1 MiB at a time from one buffer, as a program that did nothing
// but write its output would write it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

constexpr std::size_t FLOOR_CHUNK = std::size_t{1} << 20;

inline bool floor_failure(const std::string& what, const char* why) {
    std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), why);
    return false;
}

// Writes `size` bytes of `buffer` (FLOOR_CHUNK bytes long), over and over.
inline bool write_floor_file(const char* input, std::size_t size, const char* buffer) {
    std::string name = input;
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    name += ".floor";
    const int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return floor_failure(name, std::strerror(errno));
    for (std::size_t left = size; left > 0;) {
        const ssize_t wrote = write(out, buffer, left < FLOOR_CHUNK ? left : FLOOR_CHUNK);
        if (wrote <= 0) return floor_failure(name, std::strerror(errno));
        left -= static_cast<std::size_t>(wrote);
    }
    if (close(out) != 0) return floor_failure(name, std::strerror(errno));
    return true;
}

}  // namespace bench
