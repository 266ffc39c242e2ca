#include "io/byte_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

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

namespace {

// The storage of a buffer read from a source: a page in front (the look
// behind, and room to place the first byte at its offset's place in a page),
// then READ_BUFFER_SIZE bytes and a page more.
constexpr std::size_t STORAGE_FRONT = READ_ALIGNMENT;
constexpr std::size_t STORAGE_SIZE = STORAGE_FRONT + READ_ALIGNMENT + READ_BUFFER_SIZE;
static_assert(LOOK_BEHIND <= STORAGE_FRONT && READ_BUFFER_SIZE % READ_ALIGNMENT == 0);

// Where the byte at input offset `offset` goes when the held bytes are moved
// to the front.
unsigned char* front_place(unsigned char* storage, std::uint64_t offset) {
    return storage + STORAGE_FRONT + offset % READ_ALIGNMENT;
}

}  // namespace

void ByteReader::FreeStorage::operator()(unsigned char* bytes) const { std::free(bytes); }

void open_reader(ByteReader& reader, ByteSource source) {
    reader.source = source;
    auto* storage = static_cast<unsigned char*>(std::aligned_alloc(READ_ALIGNMENT, STORAGE_SIZE));
    if (storage == nullptr) throw std::bad_alloc();
    reader.storage.reset(storage);
    // Only bytes that were read are looked at, and those in front of them;
    // the front pages are cleared so that every byte that may be loaded
    // holds something.
    std::memset(storage, 0, STORAGE_FRONT + READ_ALIGNMENT);
    reader.lowest = storage;
    reader.begin = reader.next = reader.end = reader.held_end = front_place(storage, 0);
    reader.buffer_offset = 0;
    reader.limit = UINT64_MAX;
    reader.source_ended = false;
    reader.failure.clear();
}

void open_reader(ByteReader& reader, const unsigned char* data, std::size_t size) {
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
void show_to_limit(ByteReader& reader) {
    const auto held = static_cast<std::uint64_t>(reader.held_end - reader.begin);
    const std::uint64_t room = reader.limit > reader.buffer_offset ? reader.limit - reader.buffer_offset : 0;
    reader.end = std::max(reader.begin + std::min(held, room), reader.next);
}

}  // namespace

void set_limit(ByteReader& reader, std::uint64_t offset) {
    reader.limit = offset;
    show_to_limit(reader);
}

bool stopped_at_limit(const ByteReader& reader) {
    return reader.next == reader.end && reader_offset(reader) >= reader.limit;
}

std::size_t fill_buffer(ByteReader& reader, std::size_t count) {
    show_to_limit(reader);
    std::size_t held = bytes_held(reader);
    if (held >= count || reader.end < reader.held_end || reader_offset(reader) + held >= reader.limit ||
        reader.source_ended || reader.source.read == nullptr)
        return held;
    // Move what is held, up to the limit and past it, to the front, each
    // byte at its offset's place in a page.
    reader.buffer_offset += static_cast<std::uint64_t>(reader.next - reader.begin);
    unsigned char* base = front_place(reader.storage.get(), reader.buffer_offset);
    unsigned char* const storage_end = reader.storage.get() + STORAGE_SIZE;
    auto stored = static_cast<std::size_t>(reader.held_end - reader.next);
    std::memmove(base, reader.next, stored);
    reader.begin = reader.next = base;
    while (stored < count) {
        const std::size_t got = reader.source.read(reader.source.state, base + stored,
                                                   static_cast<std::size_t>(storage_end - (base + stored)), reader.failure);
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

void skip_chars(ByteReader& reader, std::size_t count) {
    while (count > 0) {
        std::size_t held = bytes_held(reader);
        if (held == 0 && (held = fill_buffer(reader, 1)) == 0) return;
        const std::size_t step = std::min(held, count);
        reader.next += step;
        count -= step;
    }
}

}  // namespace demtile
