#include "dem_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <vector>
#include <zlib.h>

#if DEMTILE_ZIP
#include "zip_file.h"
#endif

#include "dem_header.h"
#include "message_text.h"
#include "srtm.h"

namespace demtile {

namespace {

const char READ_KINDS[] =
    "USGS 1-degree DEMs and SRTM tiles (.hgt), as they are or gzip- or zip-compressed, and GeoTIFF elevation rasters";

constexpr std::size_t SCRATCH_BUFFER = 1 << 16;
// What is read on, where the content was refused, to find a damage that
// explains the refusal.
constexpr std::uint64_t REFUSED_DRAIN = std::uint64_t{64} << 20;


}  // namespace

// The open input, and the decompressor where there is one.
struct OpenedSource {
    int descriptor = -1;
    bool owns_descriptor = false;
    bool regular_file = false;
    bool failed = false;  // a read failed; nothing more is read
    // The file's first bytes, read to know what it is, handed out first to
    // the container's reader.
    unsigned char raw_head[HEAD_BYTES] = {};
    std::size_t raw_size = 0, raw_taken = 0;
    // The content's first bytes, read to know what it is, handed out first
    // to the elevation file's reader.
    unsigned char head[HEAD_BYTES] = {};
    std::size_t head_size = 0, head_taken = 0;
    std::size_t (*read_container)(OpenedSource&, unsigned char*, std::size_t, std::string&) = nullptr;
    std::string warning;

    // gzip: within a member, at its end (another may follow), or past the
    // last one.
    enum class Gzip { in_member, member_ended, ended };
    z_stream stream{};
    bool inflating = false;
    Gzip gzip = Gzip::in_member;
    std::unique_ptr<unsigned char[]> compressed;
    static constexpr std::size_t COMPRESSED_BUFFER = 1 << 16;

#if DEMTILE_ZIP
    ZipFile zip_file;
    unzFile zip = nullptr;
    bool entry_open = false;
    std::string entry_name;
    uLong entry_crc = 0;     // of the bytes read so far
    uLong expected_crc = 0;  // the zip's directory's
#endif

    OpenedSource() = default;
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;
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

Signature file_signature(const unsigned char* head, std::size_t size) {
    auto starts = [&](const char* mark, std::size_t length, std::size_t at = 0) {
        return size >= at + length && std::memcmp(head + at, mark, length) == 0;
    };
    if (starts("\x1f\x8b", 2)) return Signature::gzip;
    if (starts("PK\3\4", 4) || starts("PK\5\6", 4)) return Signature::zip;  // the latter: an empty zip
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return Signature::tiff;
    if (starts("II+\0", 4) || starts("MM\0+", 4)) return Signature::bigtiff;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return Signature::png;
    if (starts("%PDF-", 5)) return Signature::pdf;
    if (starts("\0\0\x27\x0a", 4)) return Signature::shapefile;  // file code 9994, big-endian
    if (starts("BZh", 3) && size > 3 && head[3] >= '1' && head[3] <= '9') return Signature::bzip2;
    if (starts("\xfd" "7zXZ\0", 6)) return Signature::xz;
    if (starts("\x28\xb5\x2f\xfd", 4)) return Signature::zstd;
    if (starts("7z\xbc\xaf\x27\x1c", 6)) return Signature::seven_zip;
    if (starts("ustar", 5, 257)) return Signature::tar;
    // Markup, after a byte order mark and white space.
    std::size_t at = starts("\xef\xbb\xbf", 3) ? 3 : 0;
    while (at < size && (head[at] == ' ' || (head[at] >= '\t' && head[at] <= '\r'))) ++at;
    auto opens_with = [&](const char* tag) {
        const std::size_t length = std::strlen(tag);
        return size - at >= length && strncasecmp(reinterpret_cast<const char*>(head + at), tag, length) == 0;
    };
    if (opens_with("<!doctype html") || opens_with("<html") || opens_with("<head") || opens_with("<body"))
        return Signature::html;
    if (opens_with("<?xml")) return Signature::xml;
    // No DEM's text opens with a mark above, nor does an SRTM tile of real
    // ground: each mark holds, as big-endian 16-bit values, an elevation
    // above 9000 m or below -30000 m (not SRTM's void, -32768), or, for
    // gzip, 8075 m beside one of at most 2303 m.
    return Signature::none;
}

const char* signature_text(Signature signature) {
    switch (signature) {
    case Signature::none: break;
    case Signature::gzip: return "a gzip file, compressed again";
    case Signature::zip: return "a zip file";
    case Signature::tiff: return "a TIFF image";
    case Signature::bigtiff: return "a BigTIFF image";
    case Signature::png: return "a PNG image";
    case Signature::pdf: return "a PDF document";
    case Signature::shapefile: return "a shapefile's shapes (.shp)";
    case Signature::html: return "an HTML page, such as a web server's error page saved in place of a download";
    case Signature::xml: return "an XML document";
    case Signature::bzip2: return "a bzip2-compressed file";
    case Signature::xz: return "an xz-compressed file";
    case Signature::zstd: return "a zstd-compressed file";
    case Signature::seven_zip: return "a 7-Zip archive";
    case Signature::tar: return "a tar archive";
    }
    return "";
}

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

// "the zip's entry "N34W078.hgt"": the names of a zip's entries come from
// inside the file, and are shown with their control characters escaped.
std::string entry_text(const std::string& name) { return "the zip's entry \"" + printable_text(name) + "\""; }
std::string entry_of(const ElevationInput& input) { return entry_text(input.inner_name); }

// "a PNG image, which demtile does not read: ...", of what the input holds.
std::string not_read_text(Signature signature, const ElevationInput& input) {
    std::string text;
    if (input.container == Container::gzip) text = "the gzip file holds ";
    if (input.container == Container::zip) text = entry_of(input) + " is ";
    return text + signature_text(signature) + ", which demtile does not read: it reads " + READ_KINDS;
}

// What read(2) gives, the first bytes first.
std::size_t read_raw(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (opened.raw_taken < opened.raw_size) {
        const std::size_t count = std::min(room, opened.raw_size - opened.raw_taken);
        std::memcpy(into, opened.raw_head + opened.raw_taken, count);
        opened.raw_taken += count;
        return count;
    }
    return read_descriptor(&opened.descriptor, into, room, failure);
}

// The elevation file's bytes: its first bytes, then the container's.
std::size_t read_content(void* state, unsigned char* into, std::size_t room, std::string& failure) {
    auto& opened = *static_cast<OpenedSource*>(state);
    if (opened.head_taken < opened.head_size) {
        const std::size_t count = std::min(room, opened.head_size - opened.head_taken);
        std::memcpy(into, opened.head + opened.head_taken, count);
        opened.head_taken += count;
        return count;
    }
    if (opened.failed) return 0;
    const std::size_t got = opened.read_container(opened, into, room, failure);
    if (!failure.empty()) opened.failed = true;
    return got;
}

// Fills the content's first bytes from the container; "" or the failure.
std::string read_head(OpenedSource& opened) {
    std::string failure;
    while (opened.head_size < HEAD_BYTES) {
        const std::size_t got =
            opened.read_container(opened, opened.head + opened.head_size, HEAD_BYTES - opened.head_size, failure);
        if (!failure.empty()) {
            opened.failed = true;
            return failure;
        }
        if (got == 0) break;
        opened.head_size += got;
    }
    return "";
}

// ---- gzip, through zlib, member after member as gunzip reads them.

std::string gzip_reason(const z_stream& stream, int status) {
    return std::string("gzip: ") + (stream.msg != nullptr ? stream.msg : zError(status));
}

// Holds at least `count` compressed bytes unread, where the input has
// them; false where it ends (or fails) first.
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

// The end of the gzip data. What follows it, unless it is all zeros (as
// some writers pad a file, and as gunzip passes silently), is passed over
// with a warning, as gunzip does. Only what has been read already is looked
// at, and in a file the next buffer's worth: nothing is waited for.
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

// Inflates into `into` until something comes out or the member ends;
// returns what came out, or 0 with `failure` set.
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
            // More is wanted: another member may follow. Only now is the
            // input read past a member's end.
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

std::string open_gzip(const std::string& name, OpenedSource& opened, ElevationInput& input) {
    input.container = Container::gzip;
    opened.compressed = std::make_unique_for_overwrite<unsigned char[]>(OpenedSource::COMPRESSED_BUFFER);
    if (inflateInit2(&opened.stream, 16 + MAX_WBITS) != Z_OK) return std::strerror(ENOMEM);
    opened.inflating = true;
    opened.read_container = read_gzip;
    input.inner_name = name.size() > 3 && ends_with(name, ".gz") ? name.substr(0, name.size() - 3) : name;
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

// ---- zip, through minizip.

#if DEMTILE_ZIP

struct ZipEntry {
    std::string name;
    unz_file_info64 info{};
    unz64_file_pos position{};
};


// Why a zip cannot be read on, in words; `name` is the entry being read
// ("" for the zip's directory).
std::string zip_reason(const OpenedSource& opened, int status, const std::string& name) {
    return zip_file_reason(opened.zip_file, status, name.empty() ? "" : printable_text(name));
}

// The compression methods a zip entry may name, by the number the zip format gives each.
const char* method_name(unsigned long method) {
    switch (method) {
    case 1: return "shrink";
    case 2: case 3: case 4: case 5: return "reduce";
    case 6: return "implode";
    case 9: return "deflate64";
    case 10: return "PKWARE DCL implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20: case 93: return "zstd";
    case 94: return "MP3";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    default: return "an unknown method";
    }
}

// Why an entry cannot be read by minizip, or "".
std::string entry_unreadable(const ZipEntry& entry) {
    // Bit 0 of the flags, or method 99 (AES): encrypted.
    if ((entry.info.flag & 1) != 0 || entry.info.compression_method == 99)
        return entry_text(entry.name) + " is encrypted; demtile reads no encrypted entries (unzip it with its password first)";
    if (entry.info.compression_method != 0 && entry.info.compression_method != Z_DEFLATED)
        return entry_text(entry.name) + " is compressed with " + method_name(entry.info.compression_method) + " (method " +
               std::to_string(entry.info.compression_method) +
               "), which demtile does not read: it reads stored and deflated entries, as zip writes by default";
    return "";
}

// Opens the entry for reading, where its local header names it as the
// zip's directory does; "" or the refusal.
std::string open_entry(OpenedSource& opened, const ZipEntry& entry) {
    if (std::string unreadable = entry_unreadable(entry); !unreadable.empty()) return unreadable;
    opened.zip_file.error = 0;
    opened.zip_file.past_end = false;
    unz64_file_pos position = entry.position;
    if (const int status = unzGoToFilePos64(opened.zip, &position); status != UNZ_OK)
        return zip_reason(opened, status, "");
    if (const int status = unzOpenCurrentFile(opened.zip); status != UNZ_OK) return zip_reason(opened, status, entry.name);
    opened.entry_open = true;
    opened.entry_name = entry.name;
    opened.entry_crc = crc32(0, nullptr, 0);
    opened.expected_crc = entry.info.crc;
    // The local header's name stands just before its extra field, which
    // stands just before the data.
    const ZPOS64_T data_at = unzGetCurrentFileZStreamPos64(opened.zip);
    const int local_extra = unzGetLocalExtrafield(opened.zip, nullptr, 0);
    const ZPOS64_T before = static_cast<ZPOS64_T>(local_extra) + entry.name.size();
    std::string local(entry.name.size(), '\0');
    opened.zip_file.position = data_at - before;
    if (local_extra < 0 || data_at < before || read_zip_file(opened.zip_file, local.data(), local.size()) != local.size())
        return zip_reason(opened, UNZ_BADZIPFILE, entry.name);
    if (local != entry.name)
        return "the zip's directory names an entry \"" + printable_text(entry.name) + "\" whose own header names it \"" +
               printable_text(local) + "\": the zip is damaged";
    return "";
}

void close_entry(OpenedSource& opened) {
    if (opened.entry_open) unzCloseCurrentFile(opened.zip);
    opened.entry_open = false;
}

std::size_t read_zip(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (!opened.entry_open) return 0;
    opened.zip_file.error = 0;
    opened.zip_file.past_end = false;
    const int got = unzReadCurrentFile(opened.zip, into, static_cast<unsigned>(std::min<std::size_t>(room, 1 << 30)));
    if (got < 0) {
        failure = zip_reason(opened, got, opened.entry_name);
        return 0;
    }
    if (got == 0) {
        // The end of the entry: its checksum, checked here whatever size
        // the directory declares (minizip checks it only where the size
        // read is the one declared).
        const bool matches = opened.entry_crc == opened.expected_crc;
        const int status = unzCloseCurrentFile(opened.zip);
        opened.entry_open = false;
        if (!matches) failure = zip_reason(opened, UNZ_CRCERROR, opened.entry_name);
        else if (status != UNZ_OK) failure = zip_reason(opened, status, opened.entry_name);
        return 0;
    }
    opened.entry_crc = crc32(opened.entry_crc, into, static_cast<uInt>(got));
    return static_cast<std::size_t>(got);
}

// Whether a zip entry may be an elevation file by its name: an SRTM tile
// (".hgt"), a DEM (".dem", or a name without an extension, as the USGS
// named theirs; "-" is the entry of a zip made on a pipe). Directories and
// the Mac's resource forks ("__MACOSX/", "._NAME") are not.
bool is_candidate_name(const std::string& name) {
    if (name.empty() || name.back() == '/') return false;
    if (name.rfind("__MACOSX/", 0) == 0 || name.find("/__MACOSX/") != std::string::npos) return false;
    const std::string base = last_part(name);
    if (base.rfind("._", 0) == 0) return false;
    if (is_srtm_name(base) || ends_with(base, ".dem")) return true;
    return base.find('.') == std::string::npos;
}

// Whether an entry is an elevation file by its content: a DEM by its type
// A record, an SRTM tile by its size. One that cannot be read is kept, so
// that its refusal says why.
bool holds_elevations(OpenedSource& opened, const ZipEntry& entry) {
    if (!open_entry(opened, entry).empty()) {
        close_entry(opened);
        return true;
    }
    std::string failure;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(SCRATCH_BUFFER);
    std::size_t head = 0;
    while (head < HEAD_BYTES && failure.empty()) {
        const std::size_t got = read_zip(opened, buffer.get() + head, HEAD_BYTES - head, failure);
        if (got == 0) break;
        head += got;
    }
    bool holds = !failure.empty();
    if (!holds && file_signature(buffer.get(), head) == Signature::none) {
        holds = opens_with_dem_header(buffer.get(), head);
        auto size = static_cast<std::int64_t>(head);
        while (!holds && size <= SRTM1_BYTES && opened.entry_open && failure.empty())
            size += static_cast<std::int64_t>(read_zip(opened, buffer.get(), SCRATCH_BUFFER, failure));
        holds = holds || !failure.empty() || srtm_side(size) != 0;
    }
    close_entry(opened);
    return holds;
}

// "\"a\", \"b\" and \"c\"", the first few of `total`.
std::string quoted_names(const std::vector<std::string>& names, std::size_t total) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() && total == names.size() ? " and " : ", ";
        text.append("\"").append(printable_text(names[i])).append("\"");
    }
    if (total > names.size()) text += " and " + std::to_string(total - names.size()) + " more";
    return text;
}

constexpr std::size_t NAMED_AT_MOST = 8;       // in a message
constexpr std::size_t CANDIDATES_AT_MOST = 64;  // looked into

std::string open_zip(const std::string& name, OpenedSource& opened, ElevationInput& input) {
    input.container = Container::zip;
    input.zip_name = name;
    if (!opened.regular_file) return "a zip file can only be read from a file, not from a pipe: give its name";
    // A zip of no entries is its end record alone, which minizip does not open.
    if (opened.raw_size >= 4 && std::memcmp(opened.raw_head, "PK\5\6", 4) == 0) return "the zip holds no files";
    struct stat status {};
    if (fstat(opened.descriptor, &status) != 0) return std::strerror(errno);
    opened.zip_file.descriptor = opened.descriptor;
    opened.zip_file.size = static_cast<std::uint64_t>(status.st_size);
    opened.zip = open_zip_file(opened.zip_file, name.empty() ? "-" : name.c_str());
    if (opened.zip == nullptr) return zip_reason(opened, UNZ_BADZIPFILE, "");

    // The entries that may be elevation files by their names.
    std::vector<ZipEntry> candidates;
    std::vector<std::string> others;  // the first few of the rest
    std::size_t candidate_count = 0, other_count = 0;
    int status_of_walk = unzGoToFirstFile(opened.zip);
    for (; status_of_walk == UNZ_OK; status_of_walk = unzGoToNextFile(opened.zip)) {
        ZipEntry entry;
        if (unzGetCurrentFileInfo64(opened.zip, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        entry.name.resize(entry.info.size_filename);
        if (unzGetCurrentFileInfo64(opened.zip, &entry.info, entry.name.data(), static_cast<uLong>(entry.name.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzGetFilePos64(opened.zip, &entry.position) != UNZ_OK)
            break;
        if (!is_candidate_name(entry.name)) {
            if (++other_count <= NAMED_AT_MOST) others.push_back(entry.name);
        } else if (++candidate_count <= CANDIDATES_AT_MOST) {
            candidates.push_back(std::move(entry));
        }
    }
    if (status_of_walk != UNZ_END_OF_LIST_OF_FILE) return zip_reason(opened, status_of_walk, "");
    if (candidate_count == 0) {
        if (other_count == 0) return "the zip holds no files";
        // A GeoTIFF is read in place by libtiff, from a file of its own.
        for (const std::string& other : others)
            if (ends_with(other, ".tif") || ends_with(other, ".tiff"))
                return "the zip holds a GeoTIFF, \"" + printable_text(other) +
                       "\", which demtile reads from a file of its own: unzip it first";
        return "the zip holds no elevation file (.hgt, .dem or a name without an extension): it holds " +
               quoted_names(others, other_count);
    }

    // Of several, those that are no elevation files by their content are
    // passed over.
    if (candidate_count > 1 && candidate_count <= CANDIDATES_AT_MOST) {
        std::vector<ZipEntry> kept;
        for (ZipEntry& entry : candidates)
            if (holds_elevations(opened, entry)) kept.push_back(std::move(entry));
        if (kept.empty()) {
            std::vector<std::string> names;
            for (const ZipEntry& entry : candidates) names.push_back(entry.name);
            return "the zip holds no elevation file: of " + quoted_names(names, names.size()) +
                   ", none is a DEM (by its type A record) or an SRTM tile (by its size)";
        }
        candidates = std::move(kept);
        candidate_count = candidates.size();
    }
    if (candidate_count != 1) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < std::min(candidates.size(), NAMED_AT_MOST); ++i) names.push_back(candidates[i].name);
        return "the zip holds " + std::to_string(candidate_count) + " elevation files, " +
               quoted_names(names, candidate_count) + "; demtile converts a zip holding exactly one";
    }
    const ZipEntry& chosen = candidates.front();
    input.inner_name = last_part(chosen.name);
    if (std::string refused = open_entry(opened, chosen); !refused.empty()) return refused;
    opened.read_container = read_zip;
    return read_head(opened);
}

InputEnd finish_zip(OpenedSource& opened, bool content_refused) {
    InputEnd end;
    auto scratch = std::make_unique_for_overwrite<unsigned char[]>(SCRATCH_BUFFER);
    std::uint64_t left = content_refused ? REFUSED_DRAIN : UINT64_MAX;
    while (opened.entry_open && left > 0 && end.failure.empty())
        left -= std::min<std::uint64_t>(left, read_zip(opened, scratch.get(), SCRATCH_BUFFER, end.failure));
    return end;
}

#else
std::string open_zip(const std::string&, OpenedSource&, ElevationInput& input) {
    input.container = Container::zip;
    return "this demtile was built without zip support (minizip); unpack the zip file first";
}
InputEnd finish_zip(OpenedSource&, bool) { return {}; }
#endif

std::size_t read_plain(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    return read_raw(opened, into, room, failure);
}

// The refusal of an input that holds nothing at all (a download that
// failed, an empty pipe).
std::string empty_text(const ElevationInput& input) {
    switch (input.container) {
    case Container::plain: return input.outer_name.empty() ? "standard input is empty" : "the file is empty";
    case Container::gzip: return "the gzip file is empty: its data decompresses to nothing";
    case Container::zip: return entry_of(input) + " is empty";
    }
    return "";
}

// What an elevation file is where no mark of its first bytes tells, by its
// content before its name, since names are often wrong (a download saved
// as N34W078.bin or N34W078.hgt.tmp, a DEM named .hgt):
// - nothing at all is refused;
// - a DEM where it opens with a DEM's type A record, whatever its name;
// - an SRTM tile where its name says so: it ends in ".hgt", or it is the
//   entry "-" of a zip made on a pipe;
// - an SRTM tile where its name (or its zip's) gives a tile's corner and
//   it holds as many bytes as a tile: a file of another size is what its
//   header says, as a DEM (`dem_refusal`);
// - a DEM otherwise.
std::string find_elevation_kind(const OpenedSource& opened, ElevationInput& input) {
    if (opened.head_size == 0) return empty_text(input);
    input.kind = ElevationKind::dem;
    if (opens_with_dem_header(opened.head, opened.head_size)) return "";
    if (is_srtm_name(input.inner_name) || (input.container == Container::zip && input.inner_name == "-")) {
        input.kind = ElevationKind::srtm;
        return "";
    }
    TileBounds corner;
    if (!srtm_tile_corner(input.inner_name, input.zip_name, corner).empty()) return "";
    DemReader reader;
    open_reader(reader, opened.head, opened.head_size);
    input.dem_refusal = header_fault_text(read_header_bounds(reader));
    // A header that reads as a DEM's, its corners' text aside, is one's.
    if (!input.dem_refusal.empty()) input.kind = ElevationKind::srtm;
    return "";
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
    }
    struct stat status {};
    if (fstat(opened->descriptor, &status) == 0) {
        if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
        opened->regular_file = S_ISREG(status.st_mode);
    }

    // The first bytes tell what the file is.
    std::string failure;
    while (opened->raw_size < HEAD_BYTES) {
        const std::size_t got = read_descriptor(&opened->descriptor, opened->raw_head + opened->raw_size,
                                                HEAD_BYTES - opened->raw_size, failure);
        if (!failure.empty()) return failure;
        if (got == 0) break;
        opened->raw_size += got;
    }
    const std::string name = path == "-" ? "" : last_part(path);
    input.outer_name = name;
    std::string refused;
    switch (file_signature(opened->raw_head, opened->raw_size)) {
    case Signature::gzip: refused = open_gzip(name, *opened, input); break;
    case Signature::zip: refused = open_zip(name, *opened, input); break;
    default:
        input.container = Container::plain;
        input.inner_name = name;
        opened->read_container = read_plain;
        std::memcpy(opened->head, opened->raw_head, opened->raw_size);
        opened->head_size = opened->raw_size;
        opened->raw_taken = opened->raw_size;
        if (opened->regular_file) {
            const off_t at = lseek(opened->descriptor, 0, SEEK_CUR);
            if (at >= 0)
                input.size = static_cast<std::int64_t>(status.st_size - at) + static_cast<std::int64_t>(opened->raw_size);
        }
        break;
    }
    if (!refused.empty()) return refused;
    input.source = ByteSource{read_content, opened.get()};

    // What the content is: by its first bytes where they tell.
    const Signature content = file_signature(opened->head, opened->head_size);
    if (content == Signature::tiff || content == Signature::bigtiff) {
        // libtiff seeks through a TIFF: it is read from its own file.
        if (input.container != Container::plain)
            return std::string(input.container == Container::gzip ? "the gzip file holds "
                                                                  : entry_of(input) + " is ") +
                   signature_text(content) + ", which demtile reads from a file of its own: unpack it first";
        input.kind = ElevationKind::geotiff;
        input.descriptor = opened->descriptor;
        return "";
    }
    if (content != Signature::none) return not_read_text(content, input);
    return find_elevation_kind(*opened, input);
}

InputEnd finish_input(ElevationInput& input, bool content_refused) {
    if (input.state == nullptr || input.state->failed) return {};
    switch (input.container) {
    case Container::plain: return {};
    case Container::gzip: return finish_gzip(*input.state, content_refused);
    case Container::zip: return finish_zip(*input.state, content_refused);
    }
    return {};
}

}  // namespace demtile
