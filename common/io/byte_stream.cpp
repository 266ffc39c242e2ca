#include "byte_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace common {

std::size_t read_descriptor(void* descriptor, unsigned char* into, std::size_t room, ReadFailure& failure) {
    const int fd = *static_cast<const int*>(descriptor);
    for (;;) {
        const ssize_t got = read(fd, into, room);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        failure.error = errno;
        failure.text = std::strerror(errno);
        return 0;
    }
}

namespace {

std::size_t read_file(void* file, unsigned char* into, std::size_t room, ReadFailure& failure) {
    auto* stream = static_cast<std::FILE*>(file);
    errno = 0;
    const std::size_t got = std::fread(into, 1, room, stream);
    if (got == 0 && std::ferror(stream)) {
        failure.error = errno != 0 ? errno : EIO;
        failure.text = std::strerror(failure.error);
    }
    return got;
}

// The storage of a buffer read from a source: one page in front, then
// STREAM_BUFFER_SIZE bytes, then one more page. The front page holds the
// look-behind bytes and the room to put the first byte at its offset's
// place in a page.
constexpr std::size_t STORAGE_FRONT = READ_ALIGNMENT;
constexpr std::size_t STORAGE_SIZE = STORAGE_FRONT + READ_ALIGNMENT + STREAM_BUFFER_SIZE;
static_assert(LOOK_BEHIND <= STORAGE_FRONT && STREAM_BUFFER_SIZE % READ_ALIGNMENT == 0);

// The storage is a plain heap block with a page to spare; it starts at
// the block's first whole page. aligned_alloc was tried: it got fresh
// pages from the system for each stream, each faulted in anew. A plain
// block of the same size reuses the pages the previous stream freed.
constexpr std::size_t ALLOCATED_SIZE = STORAGE_SIZE + READ_ALIGNMENT;

unsigned char* aligned_storage(unsigned char* allocated) {
    const auto address = reinterpret_cast<std::uintptr_t>(allocated);
    return allocated + (READ_ALIGNMENT - address % READ_ALIGNMENT) % READ_ALIGNMENT;
}

// Where the byte at input offset `offset` goes when the held bytes move
// to the front.
unsigned char* front_place(unsigned char* allocated, std::uint64_t offset) {
    return aligned_storage(allocated) + STORAGE_FRONT + offset % READ_ALIGNMENT;
}

bool hides_past_limit(const ByteStream& input) { return input.rule == LimitRule::hide_past || !is_streamed(input); }

// Shows the held bytes up to the limit.
void show_to_limit(ByteStream& input) {
    if (!hides_past_limit(input)) {
        input.end = input.held_end;
        return;
    }
    const auto held = static_cast<std::uint64_t>(input.held_end - input.begin);
    const std::uint64_t room = input.limit > input.buffer_offset ? input.limit - input.buffer_offset : 0;
    input.end = std::max(input.begin + std::min(held, room), input.next);
}

}  // namespace

void ByteStream::FreeStorage::operator()(unsigned char* bytes) const { std::free(bytes); }

void open_stream(ByteStream& input, StreamSource source, LimitRule rule) {
    input.source = source;
    input.rule = rule;
    auto* allocated = static_cast<unsigned char*>(std::malloc(ALLOCATED_SIZE));
    if (allocated == nullptr) throw std::bad_alloc();
    input.storage.reset(allocated);
    unsigned char* const storage = aligned_storage(allocated);
    // Readers look only at bytes that were read and at the bytes in front
    // of them. The front pages are cleared so that every byte a reader may
    // load holds a set value.
    std::memset(storage, 0, STORAGE_FRONT + READ_ALIGNMENT);
    input.lowest = storage;
    input.begin = input.next = input.end = input.held_end = front_place(allocated, 0);
    input.buffer_offset = 0;
    input.limit = NO_STREAM_LIMIT;
    input.source_ended = false;
    input.failure = {};
}

void open_stream(ByteStream& input, std::FILE* file, LimitRule rule) {
    // The stream's buffer is the only buffer. With the FILE's own buffer,
    // each fill would be split into a read into our buffer and a read of a
    // few KiB into the FILE's, copied on.
    std::setvbuf(file, nullptr, _IONBF, 0);
    open_stream(input, StreamSource{read_file, file}, rule);
}

void open_stream(ByteStream& input, const unsigned char* data, std::size_t size) {
    input.source = {};
    input.rule = LimitRule::hide_past;
    input.storage.reset();
    input.lowest = data;
    input.begin = input.next = data;
    input.end = input.held_end = data + size;
    input.buffer_offset = 0;
    input.limit = NO_STREAM_LIMIT;
    input.source_ended = true;
    input.failure = {};
}

void set_stream_limit(ByteStream& input, std::uint64_t limit) {
    input.limit = limit;
    show_to_limit(input);
}

bool stopped_at_limit(const ByteStream& input) {
    return input.next == input.end && stream_offset(input) >= input.limit;
}

bool at_stream_limit(const ByteStream& input) {
    return input.limit != NO_STREAM_LIMIT &&
           input.buffer_offset + static_cast<std::uint64_t>(input.end - input.begin) >= input.limit;
}

std::size_t fill_stream(ByteStream& input, std::size_t count) {
    show_to_limit(input);
    const std::size_t held = bytes_held(input);
    if (held >= count || input.end < input.held_end || stream_offset(input) + held >= input.limit ||
        input.source_ended || !is_streamed(input))
        return held;
    // Move all held bytes (before and past the limit) to the front, each
    // byte at its offset's place in a page.
    input.buffer_offset += static_cast<std::uint64_t>(input.next - input.begin);
    unsigned char* base = front_place(input.storage.get(), input.buffer_offset);
    unsigned char* storage_end = aligned_storage(input.storage.get()) + STORAGE_SIZE;
    if (input.rule == LimitRule::read_no_further) storage_end = base + STREAM_BUFFER_SIZE;
    auto stored = static_cast<std::size_t>(input.held_end - input.next);
    std::memmove(base, input.next, stored);
    input.begin = input.next = base;
    while (stored < count) {
        auto room = static_cast<std::size_t>(storage_end - (base + stored));
        if (input.rule == LimitRule::read_no_further) {
            if (input.limit != NO_STREAM_LIMIT) {
                const std::uint64_t reached = input.buffer_offset + stored;
                room = reached >= input.limit ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(room, input.limit - reached));
            }
            if (room == 0) break;
        }
        const std::size_t got = input.source.read(input.source.state, base + stored, room, input.failure);
        if (got == 0) {
            input.source_ended = true;
            break;
        }
        stored += got;
        if (count == 1) break;
    }
    input.held_end = base + stored;
    show_to_limit(input);
    return bytes_held(input);
}

void skip_chars(ByteStream& input, std::size_t count) {
    while (count > 0) {
        std::size_t held = bytes_held(input);
        if (held == 0 && (held = fill_stream(input, 1)) == 0) return;
        const std::size_t step = std::min(held, count);
        input.next += step;
        count -= step;
    }
}

}  // namespace common
