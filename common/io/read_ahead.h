// Reads of an open file at given positions (pread), so nothing else that
// reads the descriptor can move them. Small reads are served from a block
// read ahead. Some libraries read a field or a record at a time (minizip a
// zip's directory, shapelib a table); this makes them cost one system read
// per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace common {

// Reads up to `size` bytes of the file `descriptor` at offset `at` and
// returns the count read. A failed read sets `error` to the system's
// reason. A short count with no error means the file ended.
std::size_t read_at(int descriptor, void* into, std::size_t size, std::uint64_t at, int& error);

// A block read ahead from a file: `held` bytes from offset `at`.
struct ReadAhead {
    std::vector<unsigned char> block;
    std::uint64_t at = 0;
    std::size_t held = 0;
};

// Like read_at. A read of less than `block_size` bytes is served from
// `ahead`. If the read starts outside `ahead`, a new block of
// `block_size` bytes is read there first.
std::size_t read_through(int descriptor, ReadAhead& ahead, std::size_t block_size, void* into, std::size_t size,
                         std::uint64_t at, int& error);

}  // namespace common
