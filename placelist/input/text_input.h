// Forward-only reading of a file through a large buffer, for every reader
// of placelist: from a stream, from a function, or from bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace placelist {


constexpr std::uint64_t NO_READ_LIMIT = UINT64_MAX;

// Reads at most `room` bytes into `into` from `source`; 0 at the end, or
// on a failure, whose errno it sets in `error`.
using ReadSome = std::size_t (*)(void* source, unsigned char* into, std::size_t room, int& error);

struct TextInput {
    std::FILE* file = nullptr;  // null, and no `read`: the input is just the bytes given
    ReadSome read = nullptr;    // or the input comes through this function
    void* source = nullptr;
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    int read_error = 0;  // errno of a failed read; the input then ends
    std::unique_ptr<unsigned char[]> storage;
    // Offsets in the input: `origin` is the byte at `origin_offset`.
    const unsigned char* origin = nullptr;
    std::uint64_t origin_offset = 0;
    // The input seems to end at this offset, whatever follows it.
    std::uint64_t limit = NO_READ_LIMIT;
    const unsigned char* data_end = nullptr;  // bytes given: where they really end
};

constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 17;

// A file just opened, not yet read from: it is read through the input's
// buffer alone.
void open_input(TextInput& input, std::FILE* file);
void open_input(TextInput& input, const unsigned char* data, std::size_t size);
void open_input(TextInput& input, ReadSome read, void* source);

// Keeps the unread bytes and reads until `count` are held or the input
// ends; returns the number held.
std::size_t fill_input(TextInput& input, std::size_t count);

// The offset of the next byte in the input.
inline std::uint64_t input_offset(const TextInput& input) {
    return input.origin_offset + static_cast<std::uint64_t>(input.next - input.origin);
}

// Makes the input seem to end at `limit` (NO_READ_LIMIT: at its end), so
// that a file that is not what it should be is given up within a bound.
void set_read_limit(TextInput& input, std::uint64_t limit);

// Whether the input stands at its read limit: it may go on past it.
bool at_read_limit(const TextInput& input);

}  // namespace placelist
