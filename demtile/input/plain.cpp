// Reading a file or standard input as it is, with no container.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "input/containers.h"

namespace demtile {

// Hands out what is left of raw_head first, then reads the descriptor. One call never mixes the
// two: with 300 head bytes left and room for 4096, it returns 300, so a short count is not the
// end.
std::size_t read_raw(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (opened.raw_taken < opened.raw_size) {
        const std::size_t count = std::min(room, opened.raw_size - opened.raw_taken);
        std::memcpy(into, opened.raw_head + opened.raw_taken, count);
        opened.raw_taken += count;
        return count;
    }
    common::ReadFailure read_failure;
    const std::size_t got = common::read_descriptor(&opened.descriptor, into, room, read_failure);
    // Set only on an error, so a return of 0 with `failure` still empty means the input's end.
    if (!read_failure.text.empty()) failure = std::move(read_failure.text);
    return got;
}

namespace {

std::size_t read_plain(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    return read_raw(opened, into, room, failure);
}

}  // namespace

void open_plain(const std::string& name, const struct stat& status, OpenedSource& opened, ElevationInput& input) {
    input.container = Container::plain;
    input.inner_name = name;
    opened.read_container = read_plain;
    std::memcpy(opened.head, opened.raw_head, opened.raw_size);
    opened.head_size = opened.raw_size;
    // These bytes are now in `head`; marking them taken keeps read_raw from delivering them twice.
    opened.raw_taken = opened.raw_size;
    if (opened.regular_file) {
        // The offset is already past the head, so its length is added back. For 5000 bytes entered
        // at 100 with 1000 read: 5000 - 1100 + 1000 = 4900.
        const off_t at = lseek(opened.descriptor, 0, SEEK_CUR);
        if (at >= 0)
            input.size = static_cast<std::int64_t>(status.st_size - at) + static_cast<std::int64_t>(opened.raw_size);
    }
}

}  // namespace demtile
