#include "dem_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <zlib.h>

#if DEMTILE_ZIP
#include <unzip.h>
#endif

#include "geotiff.h"

namespace demtile {

// The open input, and the decompressor where there is one.
struct OpenedSource {
    int descriptor = -1;
    bool owns_descriptor = false;
    // The first bytes, read to know the container, handed out first.
    unsigned char head[4] = {};
    std::size_t head_size = 0, head_taken = 0;

    // gzip
    z_stream stream{};
    bool inflating = false;
    bool stream_ended = false;  // the last member ended
    std::unique_ptr<unsigned char[]> compressed;
    static constexpr std::size_t COMPRESSED_BUFFER = 1 << 16;

#if DEMTILE_ZIP
    // zip
    unzFile zip = nullptr;
    bool entry_open = false;
#endif

    ~OpenedSource() {
        if (inflating) inflateEnd(&stream);
#if DEMTILE_ZIP
        if (zip != nullptr) {
            if (entry_open) unzCloseCurrentFile(zip);
            unzClose(zip);
        }
#endif
        if (owns_descriptor && descriptor >= 0) close(descriptor);
    }
};

namespace {

// Whether `name` ends in `suffix`, in either case.
bool ends_with(const std::string& name, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, suffix) == 0;
}

std::string last_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_srtm_name(const std::string& name) { return ends_with(name, ".hgt"); }

namespace {

// What read(2) gives, the first bytes first.
std::size_t read_raw(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (opened.head_taken < opened.head_size) {
        const std::size_t count = std::min(room, opened.head_size - opened.head_taken);
        std::memcpy(into, opened.head + opened.head_taken, count);
        opened.head_taken += count;
        return count;
    }
    return read_descriptor(&opened.descriptor, into, room, failure);
}

std::size_t read_plain(void* state, unsigned char* into, std::size_t room, std::string& failure) {
    return read_raw(*static_cast<OpenedSource*>(state), into, room, failure);
}

// gzip through zlib, member after member as gunzip reads them; a stream cut
// short or damaged fails with zlib's reason.
std::size_t read_gzip(void* state, unsigned char* into, std::size_t room, std::string& failure) {
    auto& opened = *static_cast<OpenedSource*>(state);
    z_stream& stream = opened.stream;
    stream.next_out = into;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT32_MAX));
    while (stream.avail_out == room && !opened.stream_ended) {
        if (stream.avail_in == 0) {
            const std::size_t got = read_raw(opened, opened.compressed.get(), OpenedSource::COMPRESSED_BUFFER, failure);
            if (!failure.empty()) return 0;
            if (got == 0) {
                failure = "gzip: unexpected end of file";
                return 0;
            }
            stream.next_in = opened.compressed.get();
            stream.avail_in = static_cast<uInt>(got);
        }
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // Another member may follow; anything else after the last one
            // is passed over, as gunzip does with trailing zeros.
            if (stream.avail_in == 0) {
                const std::size_t got = read_raw(opened, opened.compressed.get(), OpenedSource::COMPRESSED_BUFFER, failure);
                if (!failure.empty()) return 0;
                stream.next_in = opened.compressed.get();
                stream.avail_in = static_cast<uInt>(got);
            }
            if (stream.avail_in >= 2 && stream.next_in[0] == 0x1f && stream.next_in[1] == 0x8b)
                inflateReset(&stream);
            else
                opened.stream_ended = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            failure = std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : zError(status));
            return 0;
        }
    }
    return room - stream.avail_out;
}

#if DEMTILE_ZIP
std::string zip_reason(int status) {
    switch (status) {
    case UNZ_BADZIPFILE: return "zip: not a zip file, or a damaged or cut one";
    case UNZ_CRCERROR: return "zip: the data does not match its checksum";
    case UNZ_ERRNO: return std::string("zip: ") + std::strerror(errno != 0 ? errno : EIO);
    case Z_DATA_ERROR: return "zip: invalid compressed data";
    case Z_MEM_ERROR: return "zip: out of memory";
    default: return "zip: error " + std::to_string(status);
    }
}

std::size_t read_zip(void* state, unsigned char* into, std::size_t room, std::string& failure) {
    auto& opened = *static_cast<OpenedSource*>(state);
    errno = 0;
    const int got = unzReadCurrentFile(opened.zip, into, static_cast<unsigned>(std::min<std::size_t>(room, 1 << 30)));
    if (got < 0) {
        failure = zip_reason(got);
        return 0;
    }
    if (got == 0) {
        // The end of the entry: its checksum is checked on closing.
        const int status = unzCloseCurrentFile(opened.zip);
        opened.entry_open = false;
        if (status != UNZ_OK) failure = zip_reason(status);
    }
    return static_cast<std::size_t>(got);
}

// Whether a zip entry is an elevation file: an SRTM tile (".hgt"), a DEM
// (".dem", or a name without an extension, as the USGS named theirs).
bool is_elevation_entry(const std::string& name) {
    if (name.empty() || name.back() == '/') return false;
    const std::string base = last_part(name);
    if (is_srtm_name(base)) return true;
    if (ends_with(base, ".dem")) return true;
    return base.find('.') == std::string::npos;
}

std::string open_zip(const std::string& path, OpenedSource& opened, ElevationInput& input) {
    struct stat file_status {};
    if (fstat(opened.descriptor, &file_status) != 0 || !S_ISREG(file_status.st_mode))
        return "a zip file can only be read from a file, not from a pipe: give its name";
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(opened.descriptor);
    opened.zip = unzOpen64((path == "-" ? by_descriptor : path).c_str());
    if (opened.zip == nullptr) return zip_reason(UNZ_BADZIPFILE);
    int found = 0;
    std::string chosen;
    unz64_file_pos position{};
    for (int status = unzGoToFirstFile(opened.zip); status == UNZ_OK; status = unzGoToNextFile(opened.zip)) {
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(opened.zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return zip_reason(UNZ_BADZIPFILE);
        if (!is_elevation_entry(name)) continue;
        if (++found == 1) {
            chosen = name;
            input.size = static_cast<std::int64_t>(info.uncompressed_size);
            unzGetFilePos64(opened.zip, &position);
        }
    }
    if (found != 1)
        return "the zip holds " + std::to_string(found) +
               " elevation files (.hgt, .dem or a name without an extension); exactly one is converted";
    unzGoToFilePos64(opened.zip, &position);
    if (const int status = unzOpenCurrentFile(opened.zip); status != UNZ_OK) return zip_reason(status);
    opened.entry_open = true;
    input.inner_name = last_part(chosen);
    input.source = ByteSource{read_zip, &opened};
    return "";
}

#else
std::string open_zip(const std::string&, OpenedSource&, ElevationInput&) {
    return "this demtile was built without zip support (minizip); unpack the zip file first";
}
#endif

// The uncompressed size of a gzip file, from its last member's trailer,
// where the file can be read there (not on a pipe).
std::int64_t gzip_size(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 18) return -1;
    unsigned char trailer[4];
    if (pread(descriptor, trailer, 4, status.st_size - 4) != 4) return -1;
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | trailer[i];
    return static_cast<std::int64_t>(size);
}

}  // namespace

std::string open_elevation_input(const std::string& path, ElevationInput& input) {
    auto opened = std::make_shared<OpenedSource>();
    input.state = opened;
    if (path == "-") {
        opened->descriptor = STDIN_FILENO;
    } else {
        opened->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (opened->descriptor < 0) return errno == ENOENT ? "File Not Found!" : std::strerror(errno);
        opened->owns_descriptor = true;
        struct stat status {};
        if (fstat(opened->descriptor, &status) == 0 && S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    }

    // The first bytes tell the container.
    std::string failure;
    while (opened->head_size < sizeof opened->head) {
        const std::size_t got = read_descriptor(&opened->descriptor, opened->head + opened->head_size,
                                                sizeof opened->head - opened->head_size, failure);
        if (!failure.empty()) return failure;
        if (got == 0) break;
        opened->head_size += got;
    }
    const unsigned char* head = opened->head;
    const std::string name = path == "-" ? "" : last_part(path);
    input.outer_name = name;
    if (opened->head_size >= 2 && head[0] == 0x1f && head[1] == 0x8b) {
        input.container = Container::gzip;
        opened->compressed = std::make_unique_for_overwrite<unsigned char[]>(OpenedSource::COMPRESSED_BUFFER);
        if (inflateInit2(&opened->stream, 16 + MAX_WBITS) != Z_OK) return "gzip: out of memory";
        opened->inflating = true;
        input.inner_name = name.size() > 3 && ends_with(name, ".gz") ? name.substr(0, name.size() - 3) : name;
        input.size = gzip_size(opened->descriptor);
        input.source = ByteSource{read_gzip, opened.get()};
    } else if (opened->head_size == 4 && std::memcmp(head, "PK\3\4", 4) == 0) {
        input.container = Container::zip;
        if (std::string refused = open_zip(path, *opened, input); !refused.empty()) return refused;
    } else {
        input.container = Container::plain;
        input.inner_name = name;
        struct stat status {};
        if (fstat(opened->descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            const off_t at = lseek(opened->descriptor, 0, SEEK_CUR);
            if (at >= 0) input.size = static_cast<std::int64_t>(status.st_size - at) + static_cast<std::int64_t>(opened->head_size);
        }
        input.source = ByteSource{read_plain, opened.get()};
    }
    input.kind = is_srtm_name(input.inner_name) ? ElevationKind::srtm : ElevationKind::dem;
    if (input.container == Container::plain && is_tiff_header(head, opened->head_size)) {
        input.kind = ElevationKind::geotiff;
        input.descriptor = opened->descriptor;
    }
    return "";
}

}  // namespace demtile
