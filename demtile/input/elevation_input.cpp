#include "input/elevation_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <vector>

#include "dem/dem_header.h"
#include "input/companion_names.h"
#include "input/containers.h"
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
// Why a file looked for beside another is refused when it is not a
// regular file.
const char NOT_REGULAR[] = "not a regular file (a FIFO or a device is never opened as a neighbour)";

std::string tar_entry_text(const std::string& name) { return "the tar archive's entry \"" + common::printable_text(name) + "\""; }

}  // namespace

FileKind file_signature(const unsigned char* head, std::size_t size) {
    // No DEM's text opens with one of common::file_kind's marks. Neither
    // does an SRTM tile of real ground, except for a UTF-16 byte order
    // mark. Read as big-endian 16-bit values, every other mark holds an
    // elevation above 9000 m or below -30000 m (but not SRTM's void,
    // -32768). The gzip mark instead holds 8075 m next to a value of at
    // most 2303 m.
    switch (const FileKind kind = common::file_kind(head, size)) {
    case FileKind::empty_zip: return FileKind::zip;
    case FileKind::utf16: return FileKind::none;
    default: return kind;
    }
}

const char* signature_text(FileKind signature) {
    // demtile reads gzip: one found inside is compressed twice.
    if (signature == FileKind::gzip) return "a gzip file, compressed again";
    return common::kind_name(signature);
}

std::string entry_text(const std::string& name) { return "the zip's entry \"" + common::printable_text(name) + "\""; }
std::string entry_of(const ElevationInput& input) {
    return input.container == Container::tar ? tar_entry_text(input.inner_name) : entry_text(input.inner_name);
}

namespace {

// The words before the content's description in a message: "" for a
// plain file, "the gzip file holds ", "the zip's entry "x" is ", and so
// on.
std::string holder_text(const ElevationInput& input) {
    switch (input.container) {
    case Container::plain: break;
    case Container::gzip: return "the gzip file holds ";
    case Container::zip:
    case Container::tar: return entry_of(input) + " is ";
    }
    return "";
}

// Gives "a PNG image, which demtile does not read: ..." for what the
// input holds.
std::string not_read_text(FileKind signature, const ElevationInput& input) {
    return holder_text(input) + signature_text(signature) + ", which demtile does not read: it reads " + READ_KINDS;
}

}  // namespace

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

namespace {

// Why an input that holds nothing at all is refused (a download that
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

// Decides what an elevation file is when no mark in its first bytes
// tells. Content is trusted before the name, since names are often wrong
// (a download saved as N34W078.bin or N34W078.hgt.tmp, a DEM named .hgt):
// - an empty file is refused;
// - it is a DEM if it opens with a DEM's type A record, whatever its name;
// - it is an SRTM tile if its name says so: it ends in ".hgt", or it is
//   the entry "-" of a zip made from a pipe;
// - it is an SRTM tile if its name (or its zip's) gives a tile's corner
//   and it holds as many bytes as a tile. A file of another size is
//   refused for what its header says as a DEM (`dem_refusal`);
// - otherwise it is a DEM.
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
    // If the header reads as a DEM's (leaving aside the corner fields'
    // text check), the file is a DEM. Otherwise it is taken as a tile,
    // and `dem_refusal` keeps why it fails as a DEM.
    if (!input.dem_refusal.empty()) input.kind = ElevationKind::srtm;
    return "";
}

// An ESRI ASCII grid (.asc) opens with "ncols", a header whose numbers
// the DEM header's fields would take for a DEM's.
bool opens_as_ascii_grid(const unsigned char* head, std::size_t size) {
    std::size_t at = 0;
    while (at < size && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
    return size - at >= 6 && strncasecmp(reinterpret_cast<const char*>(head + at), "ncols", 5) == 0 &&
           (head[at + 5] == ' ' || head[at + 5] == '\t');
}

// A file that only GDAL may read: one no native reader claims, in a plain
// named file (GDAL reads files by their names).
void mark_gdal_first(const OpenedSource& opened, ElevationInput& input) {
    if (input.container != Container::plain || input.outer_name.empty() || !opened.regular_file) return;
    if (input.kind != ElevationKind::dem) return;
    input.gdal_first = !opens_with_dem_header(opened.head, opened.head_size) ||
                       opens_as_ascii_grid(opened.head, opened.head_size);
}

// An ESRI grid is a folder of .adf files, which GDAL opens by the folder.
bool is_esri_grid(const std::string& path) {
    struct stat status {};
    return stat((path + "/hdr.adf").c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Makes a GeoTIFF in a compressed file or an archive readable by libtiff,
// which needs to seek. A plain tar's entry or a zip's stored entry is read
// in place. Anything else is read into memory, up to RASTER_MEMORY_LIMIT,
// and its end is checked as every input's end is (a zip entry's checksum,
// a gzip file's trailer).
std::string hold_raster(OpenedSource& opened, ElevationInput& input) {
    // A plain tar's entry lies whole and uncompressed in the file.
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
    // If the archive gives the entry's size, a large entry is refused
    // before it is read.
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
        // A file looked for beside another is opened only if it is a
        // regular file, and never waited for. Opening a FIFO would wait for
        // a writer.
        if (rule.regular_files_only) {
            if (stat(path.c_str(), &status) != 0) return common::open_failure_text(errno);
            if (!S_ISREG(status.st_mode)) return NOT_REGULAR;
        }
        opened->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | (rule.regular_files_only ? O_NONBLOCK : 0));
        if (opened->descriptor < 0) return common::open_failure_text(errno);
        opened->owns_descriptor = true;
    }
    if (fstat(opened->descriptor, &status) == 0) {
        if (S_ISDIR(status.st_mode) && !rule.regular_files_only && is_esri_grid(path)) {
            input.kind = ElevationKind::gdal;
            input.outer_name = input.inner_name = last_part(path);
            return "";
        }
        if (S_ISDIR(status.st_mode)) return common::directory_text("demtile", path);
        opened->regular_file = S_ISREG(status.st_mode);
    }
    if (rule.regular_files_only && !opened->regular_file) return NOT_REGULAR;

    // Read the first bytes, which tell what the file is.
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
        // A gzip-compressed tar archive (.tar.gz, .tgz). libarchive reads
        // it from the file's start instead.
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
        open_plain(name, status, *opened, input);
        break;
    }
    if (!refused.empty() || !input.passed_over.empty()) return refused;
    input.source = common::StreamSource{read_content, opened.get()};

    // Decide what the content is. Its first bytes decide where they can.
    // A product's companion or a side file is known by its name, but a
    // DEM is a DEM whatever its name.
    const FileKind content = file_signature(opened->head, opened->head_size);
    if (content == FileKind::vrt || (is_vrt_name(input.inner_name) && content == FileKind::xml)) {
        // GDAL reads a virtual raster by its name, and its sources beside it.
        if (input.container == Container::plain && !name.empty()) {
            input.kind = ElevationKind::gdal;
            return "";
        }
        return holder_text(input) +
               "a GDAL virtual raster (VRT), which demtile reads only by its name, beside its sources: unpack it first";
    }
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
    if (std::string unknown = find_elevation_kind(*opened, input); !unknown.empty()) return unknown;
    mark_gdal_first(*opened, input);
    return "";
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
