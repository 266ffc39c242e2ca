// The floors' share of a tile: a new file of the tile's size, written 1 MiB
// at a time, as a conversion writes its tile.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

constexpr std::size_t TILE_WRITE_CHUNK = std::size_t{1} << 20;

// Writes `size` bytes of `buffer` (TILE_WRITE_CHUNK long, already filled)
// over and over into a new file `name`. Returns whether all was written.
inline bool write_tile_size(const char* name, std::size_t size, const void* buffer) {
    const int out = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    for (std::size_t left = size; left > 0;) {
        const ssize_t wrote = write(out, buffer, left < TILE_WRITE_CHUNK ? left : TILE_WRITE_CHUNK);
        if (wrote <= 0) {
            close(out);
            return false;
        }
        left -= static_cast<std::size_t>(wrote);
    }
    return close(out) == 0;
}
