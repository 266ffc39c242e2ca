#include "input/text_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace placelist {

namespace {

// An input read through its own buffer, from a stream or from `read`.
void open_buffered(TextInput& input, std::FILE* file, ReadSome read, void* source) {
    input.file = file;
    input.read = read;
    input.source = source;
    input.storage = std::make_unique_for_overwrite<unsigned char[]>(INPUT_BUFFER_SIZE);
    input.next = input.end = input.origin = input.storage.get();
    input.origin_offset = 0;
    input.limit = NO_READ_LIMIT;
    input.data_end = nullptr;
    input.read_error = 0;
}

}  // namespace

void open_input(TextInput& input, std::FILE* file) {
    // The input is its own buffer: the stream's would split each fill into
    // a read into the input and one of a few KiB into the stream, copied on.
    std::setvbuf(file, nullptr, _IONBF, 0);
    open_buffered(input, file, nullptr, nullptr);
}

void open_input(TextInput& input, ReadSome read, void* source) { open_buffered(input, nullptr, read, source); }

void open_input(TextInput& input, const unsigned char* data, std::size_t size) {
    input.file = nullptr;
    input.read = nullptr;
    input.source = nullptr;
    input.storage.reset();
    input.next = input.origin = data;
    input.end = input.data_end = data + size;
    input.origin_offset = 0;
    input.limit = NO_READ_LIMIT;
    input.read_error = 0;
}

void set_read_limit(TextInput& input, std::uint64_t limit) {
    input.limit = limit;
    if (input.file != nullptr || input.read != nullptr) return;  // a stream is read no further than its limit
    const auto size = static_cast<std::uint64_t>(input.data_end - input.origin);
    const std::uint64_t shown = std::max(std::min(limit, size), static_cast<std::uint64_t>(input.next - input.origin));
    input.end = input.origin + shown;
}

bool at_read_limit(const TextInput& input) {
    return input.limit != NO_READ_LIMIT &&
           input.origin_offset + static_cast<std::uint64_t>(input.end - input.origin) >= input.limit;
}

std::size_t fill_input(TextInput& input, std::size_t count) {
    auto held = static_cast<std::size_t>(input.end - input.next);
    if (held >= count || (input.file == nullptr && input.read == nullptr) || input.read_error != 0) return held;
    unsigned char* base = input.storage.get();
    input.origin_offset += static_cast<std::uint64_t>(input.next - base);
    std::memmove(base, input.next, held);
    input.next = input.origin = base;
    while (held < count) {
        std::size_t room = INPUT_BUFFER_SIZE - held;
        if (input.limit != NO_READ_LIMIT) {
            const std::uint64_t reached = input.origin_offset + held;
            room = reached >= input.limit ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(room, input.limit - reached));
            if (room == 0) break;
        }
        if (input.read != nullptr) {
            const std::size_t got = input.read(input.source, base + held, room, input.read_error);
            held += got;
            if (got == 0) break;
            continue;
        }
        errno = 0;
        std::size_t got = std::fread(base + held, 1, room, input.file);
        held += got;
        if (got == 0) {
            if (std::ferror(input.file)) input.read_error = errno != 0 ? errno : EIO;
            break;
        }
    }
    input.end = base + held;
    return held;
}

}  // namespace placelist
