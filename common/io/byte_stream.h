// The byte stream under both programs' inputs. It reads forward only,
// through one large buffer. The bytes come from a function (a decompressor,
// a zip entry), a file descriptor, a FILE, or memory. Nothing is read
// twice and nothing is sought.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace common {

// Why a read failed: the system's errno, if it gave one, and the reason
// in words (from the system or a library).
struct ReadFailure {
    int error = 0;
    std::string text;
};

// Where the bytes come from. `read` puts up to `room` bytes at `into` and
// returns how many. It returns 0 at the end of the input. On a failure it
// also returns 0 and fills in `failure`.
struct StreamSource {
    std::size_t (*read)(void* state, unsigned char* into, std::size_t room, ReadFailure& failure) = nullptr;
    void* state = nullptr;
};

// A source that reads the file descriptor that `descriptor` points at,
// with read(2). It takes whatever has arrived, so a pipe is read as its
// writer writes.
std::size_t read_descriptor(void* descriptor, unsigned char* into, std::size_t room, ReadFailure& failure);

// What a limit (set_stream_limit) does to a stream read from a source.
// For bytes given in memory both rules are the same: bytes up to the limit
// are shown.
enum class LimitRule {
    // Reading goes on past the limit in whole pages. Bytes past the limit
    // are held but hidden. They show again when the limit is lifted.
    hide_past,
    // No byte past the limit is read. Bytes already held when the limit
    // was set stay shown. The buffer holds at most STREAM_BUFFER_SIZE
    // bytes, so the longest line a reader can hold is the same whatever
    // the input's alignment.
    read_no_further,
};

constexpr std::uint64_t NO_STREAM_LIMIT = UINT64_MAX;
constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 17;
// A buffer keeps at least LOOK_BEHIND readable bytes in front of `begin`,
// so a block reader may load from a few bytes before `next`.
constexpr std::size_t LOOK_BEHIND = 8;
// In a buffer read from a source, each byte's address has the same
// remainder modulo READ_ALIGNMENT as its input offset. For a file, the
// system then copies whole cached pages to whole pages of the buffer.
// On some processors that is several times faster than a copy between
// addresses at different places within a page.
constexpr std::size_t READ_ALIGNMENT = 4096;
constexpr int END_OF_INPUT = -1;

struct ByteStream {
    StreamSource source;  // none: the stream is just the bytes given
    LimitRule rule = LimitRule::hide_past;
    const unsigned char* lowest = nullptr;    // the lowest address that may be read
    const unsigned char* begin = nullptr;     // first byte of the buffer
    const unsigned char* next = nullptr;      // next byte to read
    const unsigned char* end = nullptr;       // one past the last byte the stream shows
    const unsigned char* held_end = nullptr;  // one past the last byte held
    std::uint64_t buffer_offset = 0;          // input offset of `begin`
    // The stream shows no byte at or past this input offset. It ends
    // there as if the input ended there.
    std::uint64_t limit = NO_STREAM_LIMIT;
    bool source_ended = false;
    ReadFailure failure;  // why the input failed; the stream then ends as at the end of input
    struct FreeStorage {
        void operator()(unsigned char* bytes) const;
    };
    std::unique_ptr<unsigned char, FreeStorage> storage;
};

void open_stream(ByteStream& input, StreamSource source, LimitRule rule);
// `file` must be just opened and not yet read from: it is read through
// the stream's buffer alone.
void open_stream(ByteStream& input, std::FILE* file, LimitRule rule);
void open_stream(ByteStream& input, const unsigned char* data, std::size_t size);

inline bool is_streamed(const ByteStream& input) { return input.source.read != nullptr; }

// Makes the stream end at input offset `limit`, by the stream's rule.
// NO_STREAM_LIMIT means the input's own end.
void set_stream_limit(ByteStream& input, std::uint64_t limit);

// True if the stream ended at its limit, not at the input's end.
bool stopped_at_limit(const ByteStream& input);

// Whether the bytes held reach the limit. The input may go on past it.
bool at_stream_limit(const ByteStream& input);

// Reads until at least `count` unread bytes are held or the stream ends.
// Returns the number held. With a count of 1 it reads once and takes
// what has arrived.
std::size_t fill_stream(ByteStream& input, std::size_t count);

inline std::size_t bytes_held(const ByteStream& input) { return static_cast<std::size_t>(input.end - input.next); }

inline int peek_char(ByteStream& input) {
    if (input.next == input.end && fill_stream(input, 1) == 0) return END_OF_INPUT;
    return *input.next;
}

inline int get_char(ByteStream& input) {
    if (input.next == input.end && fill_stream(input, 1) == 0) return END_OF_INPUT;
    return *input.next++;
}

// The input offset of the next byte.
inline std::uint64_t stream_offset(const ByteStream& input) {
    return input.buffer_offset + static_cast<std::uint64_t>(input.next - input.begin);
}

void skip_chars(ByteStream& input, std::size_t count);

}  // namespace common
