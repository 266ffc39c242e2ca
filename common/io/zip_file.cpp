#include "zip_file.h"

#include <cerrno>
#include <cstring>

namespace common {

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

// Minizip reads a directory's fields a byte or a word at a time.
constexpr std::size_t AHEAD = 1 << 16;

}  // namespace

unsigned long read_zip_file(ZipFile& file, void* buffer, unsigned long size) {
    const auto done =
        static_cast<unsigned long>(read_through(file.descriptor, file.ahead, AHEAD, buffer, size, file.position, file.error));
    file.position += done;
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

std::string zip_file_reason(const ZipFile& file, int status, const std::string& shown_entry) {
    if (file.error != 0) return std::strerror(file.error);
    if (file.past_end) return "the zip is cut short: it ends before what its directory describes";
    const std::string what = shown_entry.empty() ? "the zip" : "the zip's entry \"" + shown_entry + "\"";
    switch (status) {
    case UNZ_CRCERROR: return what + " does not match its checksum: the zip is damaged";
    case Z_DATA_ERROR: return what + " is damaged: its compressed data does not decompress";
    case Z_BUF_ERROR: return what + " is damaged: its compressed data ends early";
    case Z_MEM_ERROR: return std::strerror(ENOMEM);
    case UNZ_BADZIPFILE:
        if (shown_entry.empty()) break;
        return what + " is damaged: its own header does not agree with the zip's directory";
    default:
        if (shown_entry.empty()) break;
        return what + " is damaged";
    }
    return "a damaged or cut zip file: its directory, at its end, cannot be read";
}

}  // namespace common
