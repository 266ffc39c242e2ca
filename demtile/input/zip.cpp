// Reading a zip through minizip (common/io/zip_archive). A zip of more
// than 2 GiB goes through libarchive instead.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dem/dem_header.h"
#include "input/containers.h"
#include "message_text.h"
#include "srtm/srtm.h"
#include "text_names.h"

namespace demtile {

#if DEMTILE_ZIP

using common::last_part;
using common::ZipEntryInfo;

namespace {

constexpr std::uint64_t ZIP_THROUGH_MINIZIP_AT_MOST = (std::uint64_t{1} << 31) - 1;

// Why a zip cannot be read further, in words. `name` is the entry being
// read ("" for the zip's directory).
std::string zip_reason(const OpenedSource& opened, int status, const std::string& name) {
    return common::zip_file_reason(opened.zip.file, status, name.empty() ? "" : common::printable_text(name));
}

// The names of the compression methods a zip entry may give, by the
// number the zip format assigns each.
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

// Why an entry that demtile does not read is refused.
std::string entry_refusal_text(const ZipEntryInfo& entry, common::EntryRefusal refusal) {
    if (refusal == common::EntryRefusal::encrypted)
        return entry_text(entry.name) + " is encrypted; demtile reads no encrypted entries (unzip it with its password first)";
    return entry_text(entry.name) + " is compressed with " + method_name(entry.method) + " (method " +
           std::to_string(entry.method) + "), which demtile does not read: it reads stored and deflated entries, as zip writes by default";
}

// Opens the entry for reading, if its local header gives the same name
// as the zip's directory does. Returns "" or the refusal.
std::string open_entry(OpenedSource& opened, const ZipEntryInfo& entry) {
    if (std::string refused = common::open_entry(opened.zip, entry); !refused.empty()) return refused;
    return common::check_local_name(opened.zip);
}

}  // namespace

void close_entry(OpenedSource& opened) { common::close_entry(opened.zip); }

namespace {

std::size_t read_zip(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure) {
    const std::size_t got = common::read_entry(opened.zip, into, room);
    if (got == 0 && !opened.zip.failure.empty()) failure = opened.zip.failure;
    return got;
}

// Whether an entry is an elevation file by its content: a DEM by its type
// A record, an SRTM tile by its size. An entry that cannot be read counts
// as one, so that its refusal says why.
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

}  // namespace

std::string open_zip(const std::string& name, OpenedSource& opened, ElevationInput& input) {
    input.container = Container::zip;
    input.zip_name = name;
    if (!opened.regular_file) return "a zip file can only be read from a file, not from a pipe: give its name";
    // A zip with no entries is just its end record, which minizip does not
    // open.
    if (opened.raw_size >= 4 && std::memcmp(opened.raw_head, "PK\5\6", 4) == 0) return "the zip holds no files";
    struct stat status {};
    if (fstat(opened.descriptor, &status) != 0) return std::strerror(errno);
    // minizip 1.1 misreads a zip64 entry's sizes and offset: it compares
    // them with a 64-bit -1 where the zip holds 0xffffffff. zip64 fields
    // can appear from 2 GiB on (Python's zipfile writes them from 2^31
    // bytes, Info-ZIP from 2^32). So a zip of more than 2 GiB is read
    // through libarchive.
    if (static_cast<std::uint64_t>(status.st_size) > ZIP_THROUGH_MINIZIP_AT_MOST)
        return open_archive(name, opened, input, Container::zip);
    opened.zip.program = "demtile";
    opened.zip.refusal_words = entry_refusal_text;
    opened.zip.file.descriptor = opened.descriptor;
    opened.zip.file.size = static_cast<std::uint64_t>(status.st_size);
    opened.zip.zip = common::open_zip_file(opened.zip.file, name.empty() ? "-" : name.c_str());
    if (opened.zip.zip == nullptr) return zip_reason(opened, UNZ_BADZIPFILE, "");

    // The entries whose names allow them to be elevation files.
    std::vector<ZipEntryInfo> candidates;
    OtherEntries others;
    std::size_t candidate_count = 0;
    int status_of_walk = unzGoToFirstFile(opened.zip.zip);
    for (; status_of_walk == UNZ_OK; status_of_walk = unzGoToNextFile(opened.zip.zip)) {
        ZipEntryInfo entry;
        // Names are kept whole; messages escape their control characters.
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
    // If the entry is stored (not compressed), libtiff can read a GeoTIFF
    // in place.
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

}  // namespace demtile
