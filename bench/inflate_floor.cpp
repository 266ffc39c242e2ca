// The floor of a conversion of a compressed file: zlib inflating it (a
// gzip file through inflate, its CRC-32 checked once by zlib; the first
// entry of a zip through minizip, its CRC-32 checked once by minizip), the
// bytes dropped, and then the write of a file of the tile's size, as
// io_floor writes it.
//   inflate_floor SIZE FILE.gz|FILE.zip
#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "floor_file.h"

namespace {

alignas(4096) char input[bench::FLOOR_CHUNK];
alignas(4096) char output[bench::FLOOR_CHUNK];

bool inflate_gzip(const char* path) {
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return bench::floor_failure(path, std::strerror(errno));
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return bench::floor_failure(path, "inflateInit2");
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const ssize_t got = read(in, input, sizeof input);
        if (got <= 0) return bench::floor_failure(path, "cut short");
        stream.next_in = reinterpret_cast<Bytef*>(input);
        stream.avail_in = static_cast<uInt>(got);
        while (stream.avail_in > 0 && status != Z_STREAM_END) {
            stream.next_out = reinterpret_cast<Bytef*>(output);
            stream.avail_out = sizeof output;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return bench::floor_failure(path, "damaged");
        }
    }
    inflateEnd(&stream);
    close(in);
    return true;
}

bool inflate_zip(const char* path) {
    unzFile zip = unzOpen64(path);
    if (zip == nullptr || unzGoToFirstFile(zip) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return bench::floor_failure(path, "not a zip minizip opens");
    for (;;) {
        const int got = unzReadCurrentFile(zip, output, sizeof output);
        if (got < 0) return bench::floor_failure(path, "damaged");
        if (got == 0) break;
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) return bench::floor_failure(path, "its checksum is wrong");
    unzClose(zip);
    return true;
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
    if (!(zip ? inflate_zip(argv[2]) : inflate_gzip(argv[2]))) return 1;
    return bench::write_floor_file(argv[2], size, output) ? 0 : 1;
}
