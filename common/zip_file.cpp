#include "zip_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

voidpf zip_open(voidpf opaque, const void*, int) { return opaque; }

uLong zip_read(voidpf, voidpf stream, void* buffer, uLong size) {
    return read_zip_file(*static_cast<ZipFile*>(stream), buffer, size);
}

uLong zip_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T zip_tell(voidpf, voidpf stream) { return static_cast<ZipFile*>(stream)->position; }

long zip_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& file = *static_cast<ZipFile*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: file.position = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: file.position += offset; break;
    case ZLIB_FILEFUNC_SEEK_END: file.position = file.size + offset; break;
    default: return -1;
    }
    return 0;
}

int zip_close(voidpf, voidpf) { return 0; }

int zip_error(voidpf, voidpf stream) { return static_cast<ZipFile*>(stream)->error; }

}  // namespace

namespace {

constexpr std::size_t AHEAD = 1 << 16;

// `size` bytes at `at`, as many as the file holds: the count read. A
// failed read keeps the system's reason; a count short of `size` without
// one is the file's end.
unsigned long read_at(ZipFile& file, void* buffer, unsigned long size, std::uint64_t at) {
    unsigned long done = 0;
    while (done < size) {
        const ssize_t got = pread(file.descriptor, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) file.error = errno;
        if (got <= 0) break;
        done += static_cast<unsigned long>(got);
    }
    return done;
}

// A small read, from the block read ahead, which is read anew where the
// read begins outside it: the count read.
unsigned long read_ahead(ZipFile& file, void* buffer, unsigned long size) {
    unsigned long done = 0;
    while (done < size) {
        if (file.position < file.ahead_at || file.position >= file.ahead_at + file.ahead_held) {
            if (file.ahead.empty()) file.ahead.resize(AHEAD);
            file.ahead_at = file.position;
            file.ahead_held = read_at(file, file.ahead.data(), AHEAD, file.position);
            if (file.ahead_held == 0) break;
        }
        const auto offset = static_cast<std::size_t>(file.position - file.ahead_at);
        const std::size_t count = std::min<std::size_t>(size - done, file.ahead_held - offset);
        std::memcpy(static_cast<char*>(buffer) + done, file.ahead.data() + offset, count);
        done += static_cast<unsigned long>(count);
        file.position += count;
    }
    return done;
}

}  // namespace

unsigned long read_zip_file(ZipFile& file, void* buffer, unsigned long size) {
    unsigned long done = 0;
    if (size >= AHEAD) {
        done = read_at(file, buffer, size, file.position);
        file.position += done;
    } else {
        done = read_ahead(file, buffer, size);
    }
    // What minizip asked for runs past the file's end.
    if (done < size && file.error == 0) file.past_end = true;
    return done;
}

unzFile open_zip_file(ZipFile& file, const char* name) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = zip_open;
    functions.zread_file = zip_read;
    functions.zwrite_file = zip_write;
    functions.ztell64_file = zip_tell;
    functions.zseek64_file = zip_seek;
    functions.zclose_file = zip_close;
    functions.zerror_file = zip_error;
    functions.opaque = &file;
    return unzOpen2_64(name, &functions);
}
