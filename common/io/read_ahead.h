// Reads of an open file at positions of their own (pread), so that nothing
// else that reads its descriptor moves them, and small reads served from a
// block read ahead: a library that reads a file a field or a record at a
// time (minizip a zip's directory, shapelib a table) costs a read a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace common {

// Up to `size` bytes of the file `descriptor` at `at`, as many as it
// holds: the count read. A failed read keeps the system's reason in
// `error`; a count short of `size` without one is the file's end.
std::size_t read_at(int descriptor, void* into, std::size_t size, std::uint64_t at, int& error);

// A file's block read ahead: `held` bytes from `at`.
struct ReadAhead {
    std::vector<unsigned char> block;
    std::uint64_t at = 0;
    std::size_t held = 0;
};

// read_at of `size` bytes at `at`; a read of less than `block_size` bytes
// is served from `ahead`, which is read anew, `block_size` bytes, where
// the read begins outside it.
std::size_t read_through(int descriptor, ReadAhead& ahead, std::size_t block_size, void* into, std::size_t size,
                         std::uint64_t at, int& error);

}  // namespace common
