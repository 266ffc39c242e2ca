#include "input/elevation_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <strings.h>
#include <vector>
#include <zlib.h>

#include <archive.h>
#include <archive_entry.h>

#if DEMTILE_ZIP
#include "zip_archive.h"
#endif

#include "dem/dem_header.h"
#include "input/companion_names.h"
#include "message_text.h"
#include "text_names.h"
#include "srtm/srtm.h"

namespace demtile {

using common::ends_with_case;
using common::last_part;

namespace {

const char READ_KINDS[] =
    "USGS 1-degree DEMs, SRTM tiles (.hgt) and GeoTIFF elevation rasters, as they are, gzip- or zip-compressed or in a "
    "tar archive";
// The refusal of a file looked for beside another that is no regular file.
const char NOT_REGULAR[] = "not a regular file (a FIFO or a device is never opened as a neighbour)";
// A tar archive's, or a zip's through libarchive, reads: a block at a time.
constexpr std::size_t ARCHIVE_BLOCK = 1 << 20;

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
    common::ZipArchive zip;           // its entry's checksum checked as it is read
    bool entry_stored = false;        // the entry is stored, not compressed
    std::uint64_t entry_data_at = 0;  // where its bytes begin in the zip
    std::uint64_t entry_size = 0;     // as the zip's directory gives it
#endif

    // A tar archive (or a zip that minizip cannot read), through libarchive,
    // which reads the file at a position of its own.
    struct archive* archive = nullptr;
    std::unique_ptr<unsigned char[]> archive_block;
    std::uint64_t archive_position = 0;
    std::uint64_t file_size = 0;
    bool archive_entry_open = false;
    Container archive_kind = Container::tar;
    std::int64_t entry_size_known = -1;  // the chosen entry's size, where its archive gives it
    std::int64_t archive_data_at = -1;   // where a plain tar's entry begins in the file, where it stands whole

    OpenedSource() = default;
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;
    ~OpenedSource() {
        if (inflating) inflateEnd(&stream);
        if (archive != nullptr) archive_read_free(archive);
        if (owns_descriptor && descriptor >= 0) close(descriptor);
    }
};

FileKind file_signature(const unsigned char* head, std::size_t size) {
    // No DEM's text opens with a mark of common::file_kind, nor does an
    // SRTM tile of real ground, but for a byte order mark of UTF-16: each
    // other mark holds, as big-endian 16-bit values, an elevation above
    // 9000 m or below -30000 m (not SRTM's void, -32768), or, for gzip,
    // 8075 m beside one of at most 2303 m.
    switch (const FileKind kind = common::file_kind(head, size)) {
    case FileKind::empty_zip: return FileKind::zip;
    case FileKind::utf16: return FileKind::none;
    default: return kind;
    }
}

const char* signature_text(FileKind signature) {
    switch (signature) {
    case FileKind::none: break;
    case FileKind::gzip: return "a gzip file, compressed again";
    case FileKind::zip: return "a zip file";
    case FileKind::tiff: return "a TIFF image";
    case FileKind::bigtiff: return "a BigTIFF image";
    case FileKind::png: return "a PNG image";
    case FileKind::pdf: return "a PDF document";
    case FileKind::shapefile: return "a shapefile's shapes (.shp)";
    case FileKind::html: return "an HTML page, such as a web server's error page saved in place of a download";
    case FileKind::xml: return "an XML document";
    case FileKind::bzip2: return "a bzip2-compressed file";
    case FileKind::xz: return "an xz-compressed file";
    case FileKind::zstd: return "a zstd-compressed file";
    case FileKind::seven_zip: return "a 7-Zip archive";
    case FileKind::tar: return "a tar archive";
    case FileKind::vrt: return "a GDAL virtual raster (VRT)";
    case FileKind::gdal_side: return "GDAL's side file of a raster's statistics and metadata (.aux.xml)";
    case FileKind::empty_zip:
    case FileKind::utf16: break;  // file_signature gives neither
    }
    return "";
}

namespace {

// "the zip's entry "N34W078.hgt"": the names of a zip's entries come from
// inside the file, and are shown with their control characters escaped.
std::string entry_text(const std::string& name) { return "the zip's entry \"" + common::printable_text(name) + "\""; }
std::string tar_entry_text(const std::string& name) { return "the tar archive's entry \"" + common::printable_text(name) + "\""; }
std::string entry_of(const ElevationInput& input) {
    return input.container == Container::tar ? tar_entry_text(input.inner_name) : entry_text(input.inner_name);
}

// What stands before what the input holds in a message: "" for a plain
// file, "the gzip file holds ", "the zip's entry "x" is ".
std::string holder_text(const ElevationInput& input) {
    switch (input.container) {
    case Container::plain: break;
    case Container::gzip: return "the gzip file holds ";
    case Container::zip:
    case Container::tar: return entry_of(input) + " is ";
    }
    return "";
}

// "a PNG image, which demtile does not read: ...", of what the input holds.
std::string not_read_text(FileKind signature, const ElevationInput& input) {
    return holder_text(input) + signature_text(signature) + ", which demtile does not read: it reads " + READ_KINDS;
}

// What read(2) gives, the first bytes first.
std::size_t read_raw(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (opened.raw_taken < opened.raw_size) {
        const std::size_t count = std::min(room, opened.raw_size - opened.raw_taken);
        std::memcpy(into, opened.raw_head + opened.raw_taken, count);
        opened.raw_taken += count;
        return count;
    }
    common::ReadFailure read_failure;
    const std::size_t got = common::read_descriptor(&opened.descriptor, into, room, read_failure);
    if (!read_failure.text.empty()) failure = std::move(read_failure.text);
    return got;
}

// The elevation file's bytes: its first bytes, then the container's.
std::size_t read_content(void* state, unsigned char* into, std::size_t room, common::ReadFailure& read_failure) {
    std::string& failure = read_failure.text;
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

// Whether an archive's entry may be an elevation file by its name: an
// SRTM tile (".hgt"), a DEM (".dem", or a name without an extension, as
// the USGS named theirs; "-" is the entry of a zip made on a pipe), or a
// GeoTIFF (".tif", ".tiff") but a product's companion raster (an ASTER
// GDEM's _num.tif, a Copernicus mask). Directories and the Mac's resource
// forks ("__MACOSX/", "._NAME") are not.
bool is_candidate_name(const std::string& name) {
    if (name.empty() || name.back() == '/') return false;
    if (name.rfind("__MACOSX/", 0) == 0 || name.find("/__MACOSX/") != std::string::npos) return false;
    const std::string base = last_part(name);
    if (base.rfind("._", 0) == 0 || !companion_text(base).empty()) return false;
    if (is_srtm_name(base) || ends_with_case(base, ".dem") || ends_with_case(base, ".tif") || ends_with_case(base, ".tiff")) return true;
    return base.find('.') == std::string::npos;
}

// Whether an entry's first bytes, `head` of them, and its size (-1 where
// not yet known) make it an elevation file: a GeoTIFF or a DEM by its
// first bytes, an SRTM tile by its size.
bool head_holds_elevations(const unsigned char* head, std::size_t size, std::int64_t entry_size) {
    const FileKind signature = file_signature(head, size);
    if (signature == FileKind::tiff || signature == FileKind::bigtiff) return true;
    if (signature != FileKind::none) return false;
    return opens_with_dem_header(head, size) || (entry_size >= 0 && srtm_side(entry_size) != 0);
}

// "\"a\", \"b\" and \"c\"", the first few of `total`, from inside a file:
// shown printable.
std::string quoted_names(const std::vector<std::string>& names, std::size_t total) {
    std::vector<std::string> shown;
    for (const std::string& name : names) shown.push_back(common::printable_text(name));
    return common::quoted_names(shown, shown.size(), total);
}

constexpr std::size_t NAMED_AT_MOST = 8;       // in a message
constexpr std::uint64_t ZIP_THROUGH_MINIZIP_AT_MOST = (std::uint64_t{1} << 31) - 1;
constexpr std::size_t CANDIDATES_AT_MOST = 64;  // looked into

// What an archive is, for the messages: "the tar archive", "the zip".
const char* archive_word(Container container) { return container == Container::tar ? "the tar archive" : "the zip"; }

// An archive's entries that are no elevation files by their names: the
// first few named, and how many are a product's companions and how many
// are neither companions nor folders nor a Mac's resource forks.
struct OtherEntries {
    std::vector<std::string> names;
    std::size_t count = 0, companions = 0, plain = 0;
    std::string first_companion;
    void add(const std::string& name) {
        if (++count <= NAMED_AT_MOST) names.push_back(name);
        if (!companion_text(last_part(name)).empty()) {
            if (companions++ == 0) first_companion = name;
        } else if (!name.empty() && name.back() != '/' && name.find("__MACOSX/") == std::string::npos &&
                   last_part(name).rfind("._", 0) != 0) {
            ++plain;
        }
    }
};

// The one elevation file of an archive (`container`), of the entries that
// may be elevation files by their names: the first CANDIDATES_AT_MOST of
// `candidate_count`, named `names`; `holds(i)` tells whether the i-th is
// one by its content, asked only where there are several. Sets `chosen`
// (an index into `names`) and returns "", or returns the refusal. An
// archive that holds only a product's companions (NASA's zip of an SRTM
// tile's .num) sets `passed_over` to what it holds, and returns "".
std::string choose_entry(Container container, const std::vector<std::string>& names, std::size_t candidate_count,
                         const OtherEntries& others, const std::function<bool(std::size_t)>& holds, std::size_t& chosen,
                         std::string& passed_over) {
    const std::string word = archive_word(container);
    if (candidate_count == 0) {
        if (others.count == 0) return word + " holds no files";
        if (others.companions > 0 && others.plain == 0) {
            passed_over = word + " holds only \"" + common::printable_text(others.first_companion) + "\", " +
                          companion_text(last_part(others.first_companion));
            if (others.companions > 1) passed_over += ", and " + std::to_string(others.companions - 1) + " more such files";
            return "";
        }
        return word + " holds no elevation file (.hgt, .dem, .tif or a name without an extension): it holds " +
               quoted_names(others.names, others.count);
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < names.size(); ++i) kept.push_back(i);
    // Of several, those that are no elevation files by their content are
    // passed over.
    if (candidate_count > 1 && candidate_count <= CANDIDATES_AT_MOST) {
        std::erase_if(kept, [&](std::size_t i) { return !holds(i); });
        if (kept.empty())
            return word + " holds no elevation file: of " + quoted_names(names, names.size()) +
                   ", none is a GeoTIFF, a DEM (by its type A record) or an SRTM tile (by its size)";
        candidate_count = kept.size();
    }
    if (candidate_count != 1) {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < std::min(kept.size(), NAMED_AT_MOST); ++i) shown.push_back(names[kept[i]]);
        return word + " holds " + std::to_string(candidate_count) + " elevation files, " +
               quoted_names(shown, candidate_count) + "; demtile converts a" + word.substr(3) + " holding exactly one";
    }
    chosen = kept.front();
    return "";
}

// ---- tar archives, and zips of more than 2 GiB, through libarchive.

// libarchive's reads of the file, at a position of their own (pread).
la_ssize_t archive_read_block(struct archive* archive, void* state, const void** block) {
    auto& opened = *static_cast<OpenedSource*>(state);
    int error = 0;
    const std::size_t got =
        common::read_at(opened.descriptor, opened.archive_block.get(), ARCHIVE_BLOCK, opened.archive_position, error);
    if (error != 0) {
        archive_set_error(archive, error, "%s", std::strerror(error));
        return -1;
    }
    opened.archive_position += got;
    *block = opened.archive_block.get();
    return static_cast<la_ssize_t>(got);
}

la_int64_t archive_seek(struct archive*, void* state, la_int64_t offset, int whence) {
    auto& opened = *static_cast<OpenedSource*>(state);
    const auto base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? static_cast<la_int64_t>(opened.archive_position)
                                           : static_cast<la_int64_t>(opened.file_size);
    if (base + offset < 0) return ARCHIVE_FATAL;
    opened.archive_position = static_cast<std::uint64_t>(base + offset);
    return static_cast<la_int64_t>(opened.archive_position);
}

la_int64_t archive_skip(struct archive*, void* state, la_int64_t request) {
    auto& opened = *static_cast<OpenedSource*>(state);
    const std::uint64_t left = opened.file_size > opened.archive_position ? opened.file_size - opened.archive_position : 0;
    const auto skipped = std::min(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)), left);
    opened.archive_position += skipped;
    return static_cast<la_int64_t>(skipped);
}

std::string archive_reason(OpenedSource& opened, Container container) {
    const char* text = opened.archive != nullptr ? archive_error_string(opened.archive) : nullptr;
    return std::string(archive_word(container)) + " cannot be read: " +
           (text != nullptr ? common::printable_text(text) : std::string("libarchive gives no reason"));
}

// Opens the archive from its start (again): a tar archive, plain or
// gzip-compressed, or a zip by its directory; "" or the refusal.
std::string start_archive(OpenedSource& opened, Container container) {
    if (opened.archive != nullptr) archive_read_free(opened.archive);
    opened.archive_entry_open = false;
    opened.archive_position = 0;
    opened.archive = archive_read_new();
    if (opened.archive == nullptr) return std::strerror(ENOMEM);
    if (container == Container::tar) {
        archive_read_support_format_tar(opened.archive);
        archive_read_support_filter_gzip(opened.archive);
    } else {
        archive_read_support_format_zip_seekable(opened.archive);
    }
    if (opened.archive_block == nullptr) opened.archive_block = std::make_unique_for_overwrite<unsigned char[]>(ARCHIVE_BLOCK);
    archive_read_set_read_callback(opened.archive, archive_read_block);
    archive_read_set_seek_callback(opened.archive, archive_seek);
    archive_read_set_skip_callback(opened.archive, archive_skip);
    archive_read_set_callback_data(opened.archive, &opened);
    if (archive_read_open1(opened.archive) != ARCHIVE_OK) return archive_reason(opened, container);
    return "";
}

std::size_t read_archive(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    if (!opened.archive_entry_open) return 0;
    const la_ssize_t got = archive_read_data(opened.archive, into, room);
    if (got < 0) {
        failure = archive_reason(opened, opened.archive_kind);
        opened.archive_entry_open = false;
        return 0;
    }
    if (got == 0) opened.archive_entry_open = false;
    return static_cast<std::size_t>(got);
}

// Where the bytes of a plain tar's entry begin in the file: after its
// headers (its own, and a long name's or a pax header's before it), whole
// 512-byte blocks from `header_at`, where libarchive says its first header
// stands. The place is the first after it whose bytes are the entry's first
// ones, as read (a header is never a file's bytes); -1 where none within 64
// blocks is, or the entry would run past the file's end.
std::int64_t find_in_tar(OpenedSource& opened, std::uint64_t header_at) {
    constexpr std::uint64_t BLOCK = 512;
    constexpr int HEADER_BLOCKS_AT_MOST = 64;
    if (opened.head_size == 0) return -1;
    unsigned char there[HEAD_BYTES];
    for (int k = 1; k <= HEADER_BLOCKS_AT_MOST; ++k) {
        const std::uint64_t at = header_at + BLOCK * static_cast<std::uint64_t>(k);
        if (at + static_cast<std::uint64_t>(opened.entry_size_known) > opened.file_size) return -1;
        int error = 0;
        if (common::read_at(opened.descriptor, there, opened.head_size, at, error) != opened.head_size) return -1;
        if (std::memcmp(there, opened.head, opened.head_size) == 0) return static_cast<std::int64_t>(at);
    }
    return -1;
}

struct ArchiveEntry {
    std::string name;
    std::int64_t size = -1;
    std::size_t index = 0;  // in the archive's order
    bool holds = false;     // an elevation file by its first bytes or its size
};

// Reads the tar archive (or the zip) from a file: of its regular files,
// the one elevation file, by its name and, where several may be by their
// names, by their content; its companions are passed over.
std::string open_archive(const std::string& name, OpenedSource& opened, ElevationInput& input, Container container) {
    input.container = container;
    input.zip_name = name;
    opened.archive_kind = container;
    if (!opened.regular_file)
        return std::string(archive_word(container)) + " can only be read from a file, not from a pipe: give its name";
    struct stat status {};
    if (fstat(opened.descriptor, &status) != 0) return std::strerror(errno);
    opened.file_size = static_cast<std::uint64_t>(status.st_size);
    if (std::string refused = start_archive(opened, container); !refused.empty()) return refused;

    std::vector<ArchiveEntry> candidates;
    OtherEntries others;
    std::size_t candidate_count = 0;
    unsigned char head[HEAD_BYTES];
    for (std::size_t index = 0;; ++index) {
        struct archive_entry* entry = nullptr;
        const int status_of_header = archive_read_next_header(opened.archive, &entry);
        if (status_of_header == ARCHIVE_EOF) break;
        if (status_of_header < ARCHIVE_WARN) return archive_reason(opened, container);
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* path = archive_entry_pathname(entry);
        ArchiveEntry found;
        found.name = path != nullptr ? path : "";
        found.index = index;
        found.size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1;
        if (!is_candidate_name(found.name)) {
            others.add(found.name);
            continue;
        }
        if (++candidate_count > CANDIDATES_AT_MOST) continue;
        std::size_t held = 0;
        while (held < HEAD_BYTES) {
            const la_ssize_t got = archive_read_data(opened.archive, head + held, HEAD_BYTES - held);
            if (got < 0) return archive_reason(opened, container);
            if (got == 0) break;
            held += static_cast<std::size_t>(got);
        }
        found.holds = held == 0 || head_holds_elevations(head, held, found.size);
        candidates.push_back(std::move(found));
    }
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : candidates) names.push_back(entry.name);
    std::size_t index = 0;
    if (std::string refused = choose_entry(
            container, names, candidate_count, others, [&](std::size_t i) { return candidates[i].holds; }, index,
            input.passed_over);
        !refused.empty() || !input.passed_over.empty())
        return refused;

    // The chosen entry, read from the archive's start again.
    const ArchiveEntry chosen = candidates[index];
    input.inner_name = last_part(chosen.name);
    opened.entry_size_known = chosen.size;
    if (std::string refused = start_archive(opened, container); !refused.empty()) return refused;
    struct archive_entry* entry = nullptr;
    for (std::size_t skipped = 0; skipped <= chosen.index; ++skipped)
        if (archive_read_next_header(opened.archive, &entry) < ARCHIVE_WARN) return archive_reason(opened, container);
    const bool whole_in_file = container == Container::tar && archive_filter_code(opened.archive, 0) == ARCHIVE_FILTER_NONE &&
                               archive_entry_sparse_count(entry) == 0 && chosen.size > 0;
    const la_int64_t header_at = archive_read_header_position(opened.archive);
    opened.archive_entry_open = true;
    opened.read_container = read_archive;
    if (std::string failed = read_head(opened); !failed.empty()) return failed;
    if (whole_in_file && header_at >= 0) opened.archive_data_at = find_in_tar(opened, static_cast<std::uint64_t>(header_at));
    return "";
}

InputEnd finish_archive(OpenedSource& opened, bool content_refused) {
    InputEnd end;
    auto scratch = std::make_unique_for_overwrite<unsigned char[]>(SCRATCH_BUFFER);
    std::uint64_t left = content_refused ? REFUSED_DRAIN : UINT64_MAX;
    while (opened.archive_entry_open && left > 0 && end.failure.empty())
        left -= std::min<std::uint64_t>(left, read_archive(opened, scratch.get(), SCRATCH_BUFFER, end.failure));
    return end;
}

// ---- zip, through minizip.

#if DEMTILE_ZIP

using common::ZipEntryInfo;

// Why a zip cannot be read on, in words; `name` is the entry being read
// ("" for the zip's directory).
std::string zip_reason(const OpenedSource& opened, int status, const std::string& name) {
    return common::zip_file_reason(opened.zip.file, status, name.empty() ? "" : common::printable_text(name));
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

// The refusal of an entry that demtile does not read.
std::string entry_refusal_text(const ZipEntryInfo& entry, common::EntryRefusal refusal) {
    if (refusal == common::EntryRefusal::encrypted)
        return entry_text(entry.name) + " is encrypted; demtile reads no encrypted entries (unzip it with its password first)";
    return entry_text(entry.name) + " is compressed with " + method_name(entry.method) + " (method " +
           std::to_string(entry.method) + "), which demtile does not read: it reads stored and deflated entries, as zip writes by default";
}

// Opens the entry for reading, where its local header names it as the
// zip's directory does; "" or the refusal.
std::string open_entry(OpenedSource& opened, const ZipEntryInfo& entry) {
    if (std::string refused = common::open_entry(opened.zip, entry); !refused.empty()) return refused;
    return common::check_local_name(opened.zip);
}

void close_entry(OpenedSource& opened) { common::close_entry(opened.zip); }

std::size_t read_zip(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    const std::size_t got = common::read_entry(opened.zip, into, room);
    if (got == 0 && !opened.zip.failure.empty()) failure = opened.zip.failure;
    return got;
}

// Whether an entry is an elevation file by its content: a DEM by its type
// A record, an SRTM tile by its size. One that cannot be read is kept, so
// that its refusal says why.
bool holds_elevations(OpenedSource& opened, const ZipEntryInfo& entry) {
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
    const FileKind signature = file_signature(buffer.get(), head);
    if (signature == FileKind::tiff || signature == FileKind::bigtiff) holds = true;
    if (!holds && signature == FileKind::none) {
        holds = opens_with_dem_header(buffer.get(), head);
        auto size = static_cast<std::int64_t>(head);
        while (!holds && size <= SRTM1_BYTES && opened.zip.entry_open && failure.empty())
            size += static_cast<std::int64_t>(read_zip(opened, buffer.get(), SCRATCH_BUFFER, failure));
        holds = holds || !failure.empty() || srtm_side(size) != 0;
    }
    close_entry(opened);
    return holds;
}

std::string open_zip(const std::string& name, OpenedSource& opened, ElevationInput& input) {
    input.container = Container::zip;
    input.zip_name = name;
    if (!opened.regular_file) return "a zip file can only be read from a file, not from a pipe: give its name";
    // A zip of no entries is its end record alone, which minizip does not open.
    if (opened.raw_size >= 4 && std::memcmp(opened.raw_head, "PK\5\6", 4) == 0) return "the zip holds no files";
    struct stat status {};
    if (fstat(opened.descriptor, &status) != 0) return std::strerror(errno);
    // minizip 1.1 misreads a zip64 entry's sizes and offset (it compares
    // them with a 64-bit -1 where the zip holds 0xffffffff): a zip of more
    // than 2 GiB, where zip64 fields begin (Python's zipfile writes them
    // from 2^31 bytes, Info-ZIP from 2^32), is read through libarchive.
    if (static_cast<std::uint64_t>(status.st_size) > ZIP_THROUGH_MINIZIP_AT_MOST)
        return open_archive(name, opened, input, Container::zip);
    opened.zip.program = "demtile";
    opened.zip.refusal_words = entry_refusal_text;
    opened.zip.file.descriptor = opened.descriptor;
    opened.zip.file.size = static_cast<std::uint64_t>(status.st_size);
    opened.zip.zip = common::open_zip_file(opened.zip.file, name.empty() ? "-" : name.c_str());
    if (opened.zip.zip == nullptr) return zip_reason(opened, UNZ_BADZIPFILE, "");

    // The entries that may be elevation files by their names.
    std::vector<ZipEntryInfo> candidates;
    OtherEntries others;
    std::size_t candidate_count = 0;
    int status_of_walk = unzGoToFirstFile(opened.zip.zip);
    for (; status_of_walk == UNZ_OK; status_of_walk = unzGoToNextFile(opened.zip.zip)) {
        ZipEntryInfo entry;
        // Names shown whole, their controls escaped.
        if (common::current_entry_info(opened.zip.zip, entry, SIZE_MAX) != UNZ_OK) break;
        if (!is_candidate_name(entry.name)) {
            others.add(entry.name);
        } else if (++candidate_count <= CANDIDATES_AT_MOST) {
            candidates.push_back(std::move(entry));
        }
    }
    if (status_of_walk != UNZ_END_OF_LIST_OF_FILE) return zip_reason(opened, status_of_walk, "");
    std::vector<std::string> names;
    for (const ZipEntryInfo& entry : candidates) names.push_back(entry.name);
    std::size_t index = 0;
    if (std::string refused = choose_entry(
            Container::zip, names, candidate_count, others,
            [&](std::size_t i) { return holds_elevations(opened, candidates[i]); }, index, input.passed_over);
        !refused.empty() || !input.passed_over.empty())
        return refused;
    const ZipEntryInfo& chosen = candidates[index];
    input.inner_name = last_part(chosen.name);
    if (std::string refused = open_entry(opened, chosen); !refused.empty()) return refused;
    // Where a GeoTIFF is stored, libtiff reads it in place.
    opened.entry_stored = chosen.method == 0;
    opened.entry_data_at = unzGetCurrentFileZStreamPos64(opened.zip.zip);
    opened.entry_size = chosen.size;
    opened.entry_size_known = static_cast<std::int64_t>(chosen.size);
    opened.read_container = read_zip;
    return read_head(opened);
}

InputEnd finish_zip(OpenedSource& opened, bool content_refused) {
    InputEnd end;
    auto scratch = std::make_unique_for_overwrite<unsigned char[]>(SCRATCH_BUFFER);
    std::uint64_t left = content_refused ? REFUSED_DRAIN : UINT64_MAX;
    while (opened.zip.entry_open && left > 0 && end.failure.empty())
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
    case Container::zip:
    case Container::tar: return entry_of(input) + " is empty";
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
    common::ByteStream reader;
    open_stream(reader, opened.head, opened.head_size);
    input.dem_refusal = header_fault_text(read_header_bounds(reader));
    // A header that reads as a DEM's, its corners' text aside, is one's.
    if (!input.dem_refusal.empty()) input.kind = ElevationKind::srtm;
    return "";
}

// A GeoTIFF in a compressed file or an archive, for libtiff, which seeks
// through it: a plain tar's entry or a zip's stored entry in place, else its bytes read into
// memory, up to RASTER_MEMORY_LIMIT, and checked as every input's end is
// (a zip entry's checksum, a gzip file's trailer).
std::string hold_raster(OpenedSource& opened, ElevationInput& input) {
    // A plain tar's entry stands whole in the file.
    if (input.container == Container::tar && opened.archive_data_at >= 0) {
        opened.archive_entry_open = false;
        input.raster.descriptor = opened.descriptor;
        input.raster.offset = static_cast<std::uint64_t>(opened.archive_data_at);
        input.raster.size = static_cast<std::uint64_t>(opened.entry_size_known);
        return "";
    }
#if DEMTILE_ZIP
    if (input.container == Container::zip && opened.zip.zip != nullptr && opened.entry_stored) {
        if (opened.entry_data_at + opened.entry_size > opened.zip.file.size)
            return "the zip is cut short: it ends before what its directory describes";
        close_entry(opened);
        input.raster.descriptor = opened.descriptor;
        input.raster.offset = opened.entry_data_at;
        input.raster.size = opened.entry_size;
        return "";
    }
#endif
    const char* unpack = input.container == Container::gzip  ? "gunzip"
                         : input.container == Container::zip ? "unzip"
                                                             : "unpack";
    const std::string too_large =
        std::string(input.container == Container::gzip ? "the gzip file holds a GeoTIFF" : entry_of(input) + " is a GeoTIFF") +
        " of more than " + std::to_string(RASTER_MEMORY_LIMIT >> 20) +
        " MiB, more than demtile reads into memory from a compressed file or an archive: " + unpack + " it first";
    // An archive's own size of the entry refuses it before it is read.
    if (opened.entry_size_known > static_cast<std::int64_t>(RASTER_MEMORY_LIMIT)) return too_large;
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    if (opened.entry_size_known > 0)
        bytes->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(opened.entry_size_known),
                                                                        RASTER_MEMORY_LIMIT + 1)));
    constexpr std::size_t CHUNK = 1 << 20;
    common::ReadFailure failure;
    for (;;) {
        if (bytes->size() > RASTER_MEMORY_LIMIT) return too_large;
        const std::size_t held = bytes->size();
        bytes->resize(held + CHUNK);
        const std::size_t got = read_content(&opened, bytes->data() + held, CHUNK, failure);
        bytes->resize(held + got);
        if (!failure.text.empty()) return failure.text;
        if (got == 0) break;
    }
    bytes->shrink_to_fit();
    const InputEnd end = finish_input(input, false);
    if (!end.failure.empty()) return end.failure;
    input.warning = end.warning;
    input.raster.memory = std::move(bytes);
    input.raster.size = input.raster.memory->size();
    return "";
}

}  // namespace

std::string open_elevation_input(const std::string& path, ElevationInput& input, const OpenRule& rule) {
    auto opened = std::make_shared<OpenedSource>();
    input.state = opened;
    struct stat status {};
    if (path == "-") {
        opened->descriptor = STDIN_FILENO;
    } else {
        // A file looked for beside another is opened only where it is a
        // regular file, and never waited for: a FIFO's open waits for a writer.
        if (rule.regular_files_only) {
            if (stat(path.c_str(), &status) != 0) return errno == ENOENT ? "File Not Found!" : std::strerror(errno);
            if (!S_ISREG(status.st_mode)) return NOT_REGULAR;
        }
        opened->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | (rule.regular_files_only ? O_NONBLOCK : 0));
        if (opened->descriptor < 0) return errno == ENOENT ? "File Not Found!" : std::strerror(errno);
        opened->owns_descriptor = true;
    }
    if (fstat(opened->descriptor, &status) == 0) {
        if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
        opened->regular_file = S_ISREG(status.st_mode);
    }
    if (rule.regular_files_only && !opened->regular_file) return NOT_REGULAR;

    // The first bytes tell what the file is.
    common::ReadFailure failure;
    while (opened->raw_size < HEAD_BYTES) {
        const std::size_t got = common::read_descriptor(&opened->descriptor, opened->raw_head + opened->raw_size,
                                                        HEAD_BYTES - opened->raw_size, failure);
        if (!failure.text.empty()) return failure.text;
        if (got == 0) break;
        opened->raw_size += got;
    }
    const std::string name = path == "-" ? "" : last_part(path);
    input.outer_name = name;
    std::string refused;
    switch (file_signature(opened->raw_head, opened->raw_size)) {
    case FileKind::gzip:
        refused = open_gzip(name, *opened, input);
        // A gzip-compressed tar archive (.tar.gz, .tgz): libarchive reads
        // it from the file's start.
        if (refused.empty() && file_signature(opened->head, opened->head_size) == FileKind::tar) {
            inflateEnd(&opened->stream);
            opened->inflating = false;
            opened->head_size = opened->head_taken = 0;
            refused = open_archive(name, *opened, input, Container::tar);
        }
        break;
    case FileKind::zip: refused = open_zip(name, *opened, input); break;
    case FileKind::tar: refused = open_archive(name, *opened, input, Container::tar); break;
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
    if (!refused.empty() || !input.passed_over.empty()) return refused;
    input.source = common::StreamSource{read_content, opened.get()};

    // What the content is: by its first bytes where they tell, and a
    // product's companion or a side file by its name (but a DEM is a DEM
    // whatever its name).
    const FileKind content = file_signature(opened->head, opened->head_size);
    if (content == FileKind::vrt || (is_vrt_name(input.inner_name) && content == FileKind::xml))
        return holder_text(input) +
               "a GDAL virtual raster (VRT), which demtile does not read yet: make a GeoTIFF of it first "
               "(gdal_translate in.vrt out.tif)";
    if (input.container == Container::plain || input.container == Container::gzip) {
        const std::string companion = companion_text(input.inner_name);
        if (!companion.empty() && !opens_with_dem_header(opened->head, opened->head_size)) {
            input.passed_over = companion;
            return "";
        }
        if (content == FileKind::gdal_side) {
            input.passed_over = std::string(signature_text(content)) + ", not elevations";
            return "";
        }
    }
    if (content == FileKind::tiff || content == FileKind::bigtiff) {
        input.kind = ElevationKind::geotiff;
        input.raster.name = input.inner_name;
        input.raster.owner = opened;
        if (input.container == Container::plain) {
            input.raster.descriptor = opened->descriptor;
            return "";
        }
        return hold_raster(*opened, input);
    }
    if (content != FileKind::none) return not_read_text(content, input);
    return find_elevation_kind(*opened, input);
}

InputEnd finish_input(ElevationInput& input, bool content_refused) {
    if (input.state == nullptr || input.state->failed) return {};
    switch (input.container) {
    case Container::plain: return {};
    case Container::gzip: return finish_gzip(*input.state, content_refused);
    case Container::zip:
        if (input.state->archive != nullptr) return finish_archive(*input.state, content_refused);
        return finish_zip(*input.state, content_refused);
    case Container::tar: return finish_archive(*input.state, content_refused);
    }
    return {};
}

}  // namespace demtile
