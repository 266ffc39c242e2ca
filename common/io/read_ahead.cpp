#include "read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace common {

std::size_t read_at(int descriptor, void* into, std::size_t size, std::uint64_t at, int& error) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(descriptor, static_cast<char*>(into) + done, size - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t read_through(int descriptor, ReadAhead& ahead, std::size_t block_size, void* into, std::size_t size,
                         std::uint64_t at, int& error) {
    if (size >= block_size) return read_at(descriptor, into, size, at, error);
    std::size_t done = 0;
    while (done < size) {
        const std::uint64_t from = at + done;
        if (from < ahead.at || from >= ahead.at + ahead.held) {
            if (ahead.block.size() != block_size) ahead.block.resize(block_size);
            ahead.at = from;
            ahead.held = read_at(descriptor, ahead.block.data(), block_size, from, error);
            if (ahead.held == 0) break;
        }
        const auto offset = static_cast<std::size_t>(from - ahead.at);
        const std::size_t count = std::min(size - done, ahead.held - offset);
        std::memcpy(static_cast<char*>(into) + done, ahead.block.data() + offset, count);
        done += count;
    }
    return done;
}

}  // namespace common
