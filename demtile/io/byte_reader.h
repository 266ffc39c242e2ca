// The byte stream under every input (a DEM, an SRTM tile, a compressed
// file): forward only, read through one large buffer, from a file
// descriptor, from a decompressor, or from bytes held in memory. Nothing is
// read twice and nothing is sought; every byte counts toward a DEM header's
// positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace demtile {

// Where the bytes come from: `read` puts up to `room` bytes at `into` and
// returns their number, 0 at the end of the input; on a failure it returns
// 0 and describes it in `failure` (the system's or a library's reason).
struct ByteSource {
    std::size_t (*read)(void* state, unsigned char* into, std::size_t room, std::string& failure) = nullptr;
    void* state = nullptr;
};

// A source that reads the file descriptor `descriptor` (the state points
// at it) with read(2): whatever has arrived, so that a pipe is read as its
// writer writes.
std::size_t read_descriptor(void* descriptor, unsigned char* into, std::size_t room, std::string& failure);

struct ByteReader {
    ByteSource source;  // none: the stream is just the bytes given
    // A buffer keeps at least LOOK_BEHIND bytes in front of `begin`, so that
    // the block token reader may load from a few bytes before `next`.
    const unsigned char* lowest = nullptr;  // the lowest address that may be read
    const unsigned char* begin = nullptr;   // first byte of the buffer
    const unsigned char* next = nullptr;    // next byte to read
    const unsigned char* end = nullptr;     // one past the last byte the stream shows (up to `limit`)
    const unsigned char* held_end = nullptr;  // one past the last byte held
    std::uint64_t buffer_offset = 0;        // input offset of `begin`
    // The stream shows no byte at or past this input offset: it ends there
    // as if the input did.
    std::uint64_t limit = UINT64_MAX;
    bool source_ended = false;
    std::string failure;  // why the input failed; the stream then ends as at the end of input
    struct FreeStorage {
        void operator()(unsigned char* bytes) const;
    };
    std::unique_ptr<unsigned char, FreeStorage> storage;
};

constexpr std::size_t READ_BUFFER_SIZE = 1 << 17;
constexpr std::size_t LOOK_BEHIND = 8;
// A buffer read from a source keeps each byte at an address congruent to
// its input offset modulo READ_ALIGNMENT, and reads up to addresses that
// are multiples of it: where the input is a file, the system then copies
// whole pages from its cache to whole pages of the buffer, several times
// faster on some processors than a copy between addresses that differ in
// their place within a page.
constexpr std::size_t READ_ALIGNMENT = 4096;
constexpr int END_OF_INPUT = -1;

void open_reader(ByteReader& reader, ByteSource source);
void open_reader(ByteReader& reader, const unsigned char* data, std::size_t size);

// Ends the stream at input offset `offset` (UINT64_MAX: at the input's end).
void set_limit(ByteReader& reader, std::uint64_t offset);

// True where the stream ended at its limit rather than at the input's end.
bool stopped_at_limit(const ByteReader& reader);

// Reads until at least `count` bytes are held unread or the stream ends;
// returns the number held. With a count of 1 it reads once, taking what
// has arrived.
std::size_t fill_buffer(ByteReader& reader, std::size_t count);

inline std::size_t bytes_held(const ByteReader& reader) { return static_cast<std::size_t>(reader.end - reader.next); }

inline int peek_char(ByteReader& reader) {
    if (reader.next == reader.end && fill_buffer(reader, 1) == 0) return END_OF_INPUT;
    return *reader.next;
}

inline int get_char(ByteReader& reader) {
    if (reader.next == reader.end && fill_buffer(reader, 1) == 0) return END_OF_INPUT;
    return *reader.next++;
}

// Characters consumed so far.
inline std::uint64_t reader_offset(const ByteReader& reader) {
    return reader.buffer_offset + static_cast<std::uint64_t>(reader.next - reader.begin);
}

void skip_chars(ByteReader& reader, std::size_t count);

}  // namespace demtile
