#include "dem_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace demtile {

std::size_t read_descriptor(void* descriptor, unsigned char* into, std::size_t room, std::string& failure) {
    const int fd = *static_cast<const int*>(descriptor);
    for (;;) {
        const ssize_t got = read(fd, into, room);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        failure = std::strerror(errno);
        return 0;
    }
}

void open_reader(DemReader& reader, ByteSource source) {
    reader.source = source;
    // Only bytes that were read are looked at, and the LOOK_BEHIND bytes.
    reader.storage = std::make_unique_for_overwrite<unsigned char[]>(LOOK_BEHIND + READ_BUFFER_SIZE);
    std::memset(reader.storage.get(), 0, LOOK_BEHIND);
    reader.lowest = reader.storage.get();
    reader.begin = reader.next = reader.end = reader.held_end = reader.storage.get() + LOOK_BEHIND;
    reader.buffer_offset = 0;
    reader.limit = UINT64_MAX;
    reader.source_ended = false;
    reader.failure.clear();
}

void open_reader(DemReader& reader, const unsigned char* data, std::size_t size) {
    reader.source = {};
    reader.storage.reset();
    reader.lowest = data;
    reader.begin = reader.next = data;
    reader.end = reader.held_end = data + size;
    reader.buffer_offset = 0;
    reader.limit = UINT64_MAX;
    reader.source_ended = true;
    reader.failure.clear();
}

namespace {

// Shows the held bytes up to the limit.
void show_to_limit(DemReader& reader) {
    const auto held = static_cast<std::uint64_t>(reader.held_end - reader.begin);
    const std::uint64_t room = reader.limit > reader.buffer_offset ? reader.limit - reader.buffer_offset : 0;
    reader.end = std::max(reader.begin + std::min(held, room), reader.next);
}

}  // namespace

void set_limit(DemReader& reader, std::uint64_t offset) {
    reader.limit = offset;
    show_to_limit(reader);
}

bool stopped_at_limit(const DemReader& reader) {
    return reader.next == reader.end && reader_offset(reader) >= reader.limit;
}

std::size_t fill_buffer(DemReader& reader, std::size_t count) {
    show_to_limit(reader);
    std::size_t held = bytes_held(reader);
    if (held >= count || reader.end < reader.held_end || reader_offset(reader) + held >= reader.limit ||
        reader.source_ended || reader.source.read == nullptr)
        return held;
    // Move what is held, up to the limit and past it, to the front.
    unsigned char* base = reader.storage.get() + LOOK_BEHIND;
    reader.buffer_offset += static_cast<std::uint64_t>(reader.next - reader.begin);
    auto stored = static_cast<std::size_t>(reader.held_end - reader.next);
    std::memmove(base, reader.next, stored);
    reader.begin = reader.next = base;
    while (stored < count) {
        const std::size_t got = reader.source.read(reader.source.state, base + stored, READ_BUFFER_SIZE - stored,
                                                   reader.failure);
        if (got == 0) {
            reader.source_ended = true;
            break;
        }
        stored += got;
        if (count == 1) break;
    }
    reader.held_end = base + stored;
    show_to_limit(reader);
    return bytes_held(reader);
}

void skip_chars(DemReader& reader, std::size_t count) {
    while (count > 0) {
        std::size_t held = bytes_held(reader);
        if (held == 0 && (held = fill_buffer(reader, 1)) == 0) return;
        const std::size_t step = std::min(held, count);
        reader.next += step;
        count -= step;
    }
}

}  // namespace demtile
