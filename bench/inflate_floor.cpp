// The floor of a conversion of a compressed elevation file: zlib inflating
// a gzip file (its members in turn, each checked by zlib's gzip check), or
// minizip inflating a zip's first entry (its CRC-32 checked once, at its
// end), into one buffer, and nothing else; then a new file of the tile's
// size written 1 MiB at a time.
//   inflate_floor SIZE FILE.gz|FILE.zip
#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tile_write.h"

namespace {

constexpr std::size_t CHUNK = TILE_WRITE_CHUNK;
alignas(4096) unsigned char input[CHUNK];
alignas(4096) unsigned char output[CHUNK];

bool inflate_zip(const char* path) {
    unzFile zip = unzOpen64(path);
    if (zip == nullptr || unzGoToFirstFile(zip) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) return false;
    int got = 0;
    while ((got = unzReadCurrentFile(zip, output, sizeof output)) > 0) {
    }
    const bool checked = got == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
    unzClose(zip);
    return checked;
}

bool inflate_gzip(const char* path) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    int status = Z_OK;
    for (;;) {
        const ssize_t got = read(in, input, sizeof input);
        if (got <= 0) break;
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(got);
        while (stream.avail_in > 0) {
            if (status == Z_STREAM_END) inflateReset(&stream);  // the next member
            stream.next_out = output;
            stream.avail_out = sizeof output;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
        }
    }
    close(in);
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: inflate_floor SIZE FILE.gz|FILE.zip\n", stderr);
        return 2;
    }
    const auto size = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    const std::string path = argv[2];
    const bool zip = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
    if (!(zip ? inflate_zip(argv[2]) : inflate_gzip(argv[2]))) {
        std::fprintf(stderr, "inflate_floor: %s cannot be inflated\n", argv[2]);
        return 1;
    }
    std::memset(output, '\n', sizeof output);
    return write_tile_size("inflate_floor.out", size, output) ? 0 : 1;
}
