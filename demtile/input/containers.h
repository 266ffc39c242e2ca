// What the readers of each container (plain, gzip, zip, tar) share:
// the open input's state and the helpers one container calls of another.
// Internal to demtile/input; elevation_input.h is the public side.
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
// What is read on, where the content was refused, to find a damage that
// explains the refusal.
constexpr std::uint64_t REFUSED_DRAIN = std::uint64_t{64} << 20;
constexpr std::size_t NAMED_AT_MOST = 8;        // in a message
constexpr std::size_t CANDIDATES_AT_MOST = 64;  // looked into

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

// ---- Every container (elevation_input.cpp).

// "the zip's entry "N34W078.hgt"": the names of a zip's entries come from
// inside the file, and are shown with their control characters escaped.
std::string entry_text(const std::string& name);
// "the zip's entry "x"" or "the tar archive's entry "x"", of the input's entry.
std::string entry_of(const ElevationInput& input);
// The elevation file's bytes: its first bytes, then the container's.
std::size_t read_content(void* state, unsigned char* into, std::size_t room, common::ReadFailure& read_failure);
// Fills the content's first bytes from the container; "" or the failure.
std::string read_head(OpenedSource& opened);

// ---- A file or standard input as it is (plain.cpp).

// What read(2) gives, the first bytes first.
std::size_t read_raw(OpenedSource& opened, unsigned char* into, std::size_t room, std::string& failure);
// The input as it is: its first bytes are the content's. `status` is the
// file's, where it is one.
void open_plain(const std::string& name, const struct stat& status, OpenedSource& opened, ElevationInput& input);

// ---- gzip (gzip.cpp).

std::string open_gzip(const std::string& name, OpenedSource& opened, ElevationInput& input);
InputEnd finish_gzip(OpenedSource& opened, bool content_refused);

// ---- An archive's entries, and tar archives and zips of more than 2 GiB
// through libarchive (archive.cpp).

// Whether an archive's entry may be an elevation file by its name: an
// SRTM tile (".hgt"), a DEM (".dem", or a name without an extension, as
// the USGS named theirs; "-" is the entry of a zip made on a pipe), or a
// GeoTIFF (".tif", ".tiff") but a product's companion raster (an ASTER
// GDEM's _num.tif, a Copernicus mask). Directories and the Mac's resource
// forks ("__MACOSX/", "._NAME") are not.
bool is_candidate_name(const std::string& name);

// Whether an entry's first bytes, `head` of them, and its size (-1 where
// not yet known) make it an elevation file: a GeoTIFF or a DEM by its
// first bytes, an SRTM tile by its size.
bool head_holds_elevations(const unsigned char* head, std::size_t size, std::int64_t entry_size);

// An archive's entries that are no elevation files by their names: the
// first few named, and how many are a product's companions and how many
// are neither companions nor folders nor a Mac's resource forks.
struct OtherEntries {
    std::vector<std::string> names;
    std::size_t count = 0, companions = 0, plain = 0;
    std::string first_companion;
    void add(const std::string& name);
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
                         std::string& passed_over);

// Reads the tar archive (or the zip) from a file: of its regular files,
// the one elevation file, by its name and, where several may be by their
// names, by their content; its companions are passed over.
std::string open_archive(const std::string& name, OpenedSource& opened, ElevationInput& input, Container container);
InputEnd finish_archive(OpenedSource& opened, bool content_refused);

// ---- zip, through minizip (zip.cpp).

std::string open_zip(const std::string& name, OpenedSource& opened, ElevationInput& input);
InputEnd finish_zip(OpenedSource& opened, bool content_refused);
#if DEMTILE_ZIP
void close_entry(OpenedSource& opened);
#endif

}  // namespace demtile
