// What the readers of the containers (plain, gzip, zip, tar) share: the
// open input's state, and the functions one container's reader calls in
// another's. This is internal to demtile/input. The public side is
// elevation_input.h.
#pragma once

#include <sys/stat.h>
#include <zlib.h>

#include <archive.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if DEMTILE_ZIP
#include "zip_archive.h"
#endif

#include "input/elevation_input.h"

namespace demtile {

constexpr std::size_t SCRATCH_BUFFER = 1 << 16;
// After the content is refused, at most this many more bytes are read,
// to find damage in the compressed data that explains the refusal.
constexpr std::uint64_t REFUSED_DRAIN = std::uint64_t{64} << 20;
constexpr std::size_t NAMED_AT_MOST = 8;        // in a message
constexpr std::size_t CANDIDATES_AT_MOST = 64;  // looked into

// The open input, and its decompressor if it has one.
struct OpenedSource {
    int descriptor = -1;
    bool owns_descriptor = false;
    bool regular_file = false;
    bool failed = false;  // a read failed; nothing more is read
    // The file's first bytes. They are read to learn what the file is,
    // then handed to the container's reader before any further bytes.
    unsigned char raw_head[HEAD_BYTES] = {};
    std::size_t raw_size = 0, raw_taken = 0;
    // The content's first bytes. They are read to learn what the content
    // is, then handed to the elevation file's reader before any further
    // bytes.
    unsigned char head[HEAD_BYTES] = {};
    std::size_t head_size = 0, head_taken = 0;
    std::size_t (*read_container)(OpenedSource&, unsigned char*, std::size_t, std::string&) = nullptr;
    std::string warning;

    // Where a gzip reader is: inside a member, at a member's end (another
    // may follow), or past the last member.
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

    // A tar archive, or a zip that minizip cannot read, read through
    // libarchive. libarchive keeps its own read position in the file.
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

// ---- Every container (elevation_input.cpp).

// Gives "the zip's entry "N34W078.hgt"". An entry's name comes from
// inside the file, so its control characters are escaped.
std::string entry_text(const std::string& name);
// Gives "the zip's entry "x"" or "the tar archive's entry "x"" for the
// input's entry.
std::string entry_of(const ElevationInput& input);
// Reads the elevation file's bytes: the saved first bytes, then the
// container's.
std::size_t read_content(void* state, unsigned char* into, std::size_t room, common::ReadFailure& read_failure);
// Fills the content's first bytes from the container. Returns "" or the
// failure.
std::string read_head(OpenedSource& opened);

// ---- A file or standard input as it is (plain.cpp).

// Reads as read(2) does, but hands out the saved first bytes first.
std::size_t read_raw(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure);
// Takes the input as it is: its first bytes are the content's. `status`
// is the file's status, if the input is a file.
void open_plain(const std::string& name, const struct stat& status, OpenedSource& opened, ElevationInput& input);

// ---- gzip (gzip.cpp).

std::string open_gzip(const std::string& name, OpenedSource& opened, ElevationInput& input);
InputEnd finish_gzip(OpenedSource& opened, bool content_refused);

// ---- An archive's entries, and tar archives and zips of more than 2 GiB
// through libarchive (archive.cpp).

// Whether an archive's entry may be an elevation file, going by its name.
// These names may be:
// - an SRTM tile (".hgt");
// - a DEM (".dem", or no extension, as the USGS named theirs; "-" is the
//   entry of a zip made from a pipe);
// - a GeoTIFF (".tif", ".tiff"), unless it is a product's companion
//   raster (an ASTER GDEM's _num.tif, a Copernicus mask).
// Directories and the Mac's resource forks ("__MACOSX/", "._NAME") are
// never candidates.
bool is_candidate_name(const std::string& name);

// Whether an entry is an elevation file, from its first `size` bytes and
// its size (`entry_size`, -1 if not yet known). A GeoTIFF or a DEM is
// known by its first bytes, an SRTM tile by its size.
bool head_holds_elevations(const unsigned char* head, std::size_t size, std::int64_t entry_size);

// An archive's entries whose names say they are not elevation files. It
// keeps the first few names, and counts how many are a product's
// companions and how many are plain others (not companions, folders or
// Mac resource forks).
struct OtherEntries {
    std::vector<std::string> names;
    std::size_t count = 0, companions = 0, plain = 0;
    std::string first_companion;
    void add(const std::string& name);
};

// Picks the one elevation file of an archive (`container`) from the
// entries whose names allow it. `names` are the first CANDIDATES_AT_MOST
// of `candidate_count` such entries. `holds(i)` says whether entry i is
// an elevation file by its content. It is asked only when there are
// several candidates. Sets `chosen` (an index into `names`) and returns
// "", or returns why the archive is refused. If the archive holds only a
// product's companions (NASA's zip of an SRTM tile's .num), sets
// `passed_over` to what it holds and returns "".
std::string choose_entry(Container container, const std::vector<std::string>& names, std::size_t candidate_count,
                         const OtherEntries& others, const std::function<bool(std::size_t)>& holds, std::size_t& chosen,
                         std::string& passed_over);

// Opens a tar archive (or a zip) from a file, and finds the one elevation
// file among its regular files. It goes by name, and by content where
// several names allow it. Companion files are passed over.
std::string open_archive(const std::string& name, OpenedSource& opened, ElevationInput& input, Container container);
InputEnd finish_archive(OpenedSource& opened, bool content_refused);

// ---- zip, through minizip (zip.cpp).

std::string open_zip(const std::string& name, OpenedSource& opened, ElevationInput& input);
InputEnd finish_zip(OpenedSource& opened, bool content_refused);
#if DEMTILE_ZIP
void close_entry(OpenedSource& opened);
#endif

}  // namespace demtile
