// Reading gzip through zlib, one member after another, as gunzip does.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/containers.h"
#include "text_names.h"

namespace demtile {

using common::ends_with_case;

namespace {

std::string gzip_reason(const z_stream& stream, int status) {
    return std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : zError(status));
}

// Makes sure at least `count` unread compressed bytes are buffered, if
// the input has them. Returns false if the input ends (or fails) first.
bool hold_compressed(OpenedSource& opened, std::size_t count, std::string& failure) {
    z_stream& stream = opened.stream;
    unsigned char* buffer = opened.compressed.get();
    while (stream.avail_in < count) {
        if (stream.avail_in > 0 && stream.next_in != buffer) std::memmove(buffer, stream.next_in, stream.avail_in);
        stream.next_in = buffer;
        const std::size_t got =
            read_raw(opened, buffer + stream.avail_in, OpenedSource::COMPRESSED_BUFFER - stream.avail_in, failure);
        if (!failure.empty() || got == 0) return false;
        stream.avail_in += static_cast<uInt>(got);
    }
    return true;
}

// The end of the gzip data. Anything after it is passed over with a
// warning, as gunzip does, unless it is all zeros. (Some writers pad a
// file with zeros, and gunzip passes them silently.) Only bytes already
// read are looked at, plus the next buffer's worth in a regular file.
// Nothing is waited for.
void end_gzip(OpenedSource& opened, const char* warning) {
    z_stream& stream = opened.stream;
    opened.gzip = OpenedSource::Gzip::ended;
    for (bool looked_on = false;; looked_on = true) {
        if (stream.avail_in > 0 &&
            std::any_of(stream.next_in, stream.next_in + stream.avail_in, [](unsigned char c) { return c != 0; })) {
            opened.warning = warning;
            break;
        }
        stream.avail_in = 0;
        if (looked_on || (!opened.regular_file && opened.raw_taken == opened.raw_size)) break;
        std::string ignored;
        stream.next_in = opened.compressed.get();
        stream.avail_in = static_cast<uInt>(read_raw(opened, opened.compressed.get(), OpenedSource::COMPRESSED_BUFFER, ignored));
    }
    stream.avail_in = 0;
}

// Inflates into `into` until some bytes come out or the member ends.
// Returns how many came out, or 0 with `failure` set.
std::size_t inflate_some(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    z_stream& stream = opened.stream;
    stream.next_out = into;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT32_MAX));
    const uInt wanted = stream.avail_out;
    while (stream.avail_out == wanted) {
        if (stream.avail_in == 0 && !hold_compressed(opened, 1, failure)) {
            if (failure.empty()) failure = "gzip: unexpected end of file";
            return 0;
        }
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            opened.gzip = OpenedSource::Gzip::member_ended;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            failure = gzip_reason(stream, status);
            return 0;
        }
    }
    return wanted - stream.avail_out;
}

std::size_t read_gzip(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    z_stream& stream = opened.stream;
    for (;;) {
        if (opened.gzip == OpenedSource::Gzip::ended) return 0;
        if (opened.gzip == OpenedSource::Gzip::member_ended) {
            // More bytes are wanted, and another member may follow. Only
            // now is the input read past the member's end.
            const bool held = hold_compressed(opened, 2, failure);
            if (!failure.empty()) return 0;
            if (!held || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) {
                end_gzip(opened, "the bytes after the gzip data of the elevation file are ignored");
                return 0;
            }
            inflateReset(&stream);
            opened.gzip = OpenedSource::Gzip::in_member;
        }
        const std::size_t produced = inflate_some(opened, into, room, failure);
        if (produced > 0 || !failure.empty()) return produced;
    }
}

}  // namespace

std::string open_gzip(const std::string& name, OpenedSource& opened, ElevationInput& input) {
    input.container = Container::gzip;
    opened.compressed = std::make_unique_for_overwrite<unsigned char[]>(OpenedSource::COMPRESSED_BUFFER);
    if (inflateInit2(&opened.stream, 16 + MAX_WBITS) != Z_OK) return std::strerror(ENOMEM);
    opened.inflating = true;
    opened.read_container = read_gzip;
    input.inner_name = name.size() > 3 && ends_with_case(name, ".gz") ? name.substr(0, name.size() - 3) : name;
    return read_head(opened);
}

InputEnd finish_gzip(OpenedSource& opened, bool content_refused) {
    InputEnd end;
    if (opened.gzip == OpenedSource::Gzip::in_member) {
        auto scratch = std::make_unique_for_overwrite<unsigned char[]>(SCRATCH_BUFFER);
        std::uint64_t left = content_refused ? REFUSED_DRAIN : UINT64_MAX;
        while (opened.gzip == OpenedSource::Gzip::in_member) {
            if (left == 0) return end;
            const std::size_t got =
                inflate_some(opened, scratch.get(), static_cast<std::size_t>(std::min<std::uint64_t>(SCRATCH_BUFFER, left)), end.failure);
            if (!end.failure.empty()) return end;
            left -= got;
        }
    }
    if (opened.gzip == OpenedSource::Gzip::member_ended)
        end_gzip(opened, "the bytes after the gzip data of the elevation file are ignored");
    end.warning = opened.warning;
    return end;
}

}  // namespace demtile
