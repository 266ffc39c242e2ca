// Where a conversion's bytes come from: a named file or standard input,
// plain or compressed. A file's kind comes from its first bytes, decided
// in one place (file_signature):
// - a container: gzip (1f 8b), zip ("PK\3\4"), or a tar archive, plain or
//   gzip-compressed ("ustar" at byte 257). Its content is looked at the same way;
// - a file often given by mistake (a PNG, a PDF, a saved web page...),
//   refused by what it is;
// - a GeoTIFF, when the first bytes are a TIFF's;
// - a USGS DEM, when it opens with a DEM type A record, whatever its name;
// - an SRTM tile, when its name says so (srtm.h), or its name gives a
//   tile's corner and its size is a tile's;
// - else a DEM.
// An empty input is refused. A product's companion file (a count of
// scenes, a mask) or a side file (GDAL's .aux.xml, a world file) is known
// by its name (companion_names.h) and passed over, saying what it is.
// Inside a zip or tar archive such a file is not opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_kind.h"
#include "byte_stream.h"

namespace demtile {

enum class Container { plain, gzip, zip, tar };
// gdal: a raster that GDAL reads (a .vrt, an ESRI grid's folder).
enum class ElevationKind { dem, srtm, geotiff, gdal };

using common::FileKind;

// How many first bytes file_signature looks at. A tar mark ends at 262;
// a DEM type A record, which picks a zip's entry, ends at 864.
constexpr std::size_t HEAD_BYTES = 1024;
static_assert(HEAD_BYTES >= common::KIND_HEAD_BYTES);
// A file's kind by its first bytes (common/io/file_kind), with two demtile
// rules: an empty zip is still a zip, and a UTF-16 byte order mark means
// nothing, since ff fe and fe ff are also SRTM samples (-2 m, -257 m).
FileKind file_signature(const unsigned char* head, std::size_t size);
// "a PNG image", for the messages.
const char* signature_text(FileKind signature);

struct OpenedSource;  // the state the source reads from

// A GeoTIFF's bytes for libtiff. Either read in place (`size` bytes from
// `offset` of a plain file, a stored zip entry or a plain tar entry), or
// held in memory (a compressed file or entry).
struct RasterBytes {
    int descriptor = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // with a descriptor, 0: to the file's end
    std::shared_ptr<const std::vector<unsigned char>> memory;
    std::string name;             // the raster's own name: the file's, or its entry's last part
    std::shared_ptr<void> owner;  // what keeps the descriptor open
};

// The most bytes of a compressed GeoTIFF read into memory; a larger one is
// refused. A Copernicus GLO-30 tile is 20 to 60 MB, a USGS 3DEP 1/3" tile
// 300 to 450 MB. Stored zip entries and plain tar entries are read in
// place, so this limit does not apply to them.
constexpr std::uint64_t RASTER_MEMORY_LIMIT = std::uint64_t{512} << 20;

struct ElevationInput {
    Container container = Container::plain;
    ElevationKind kind = ElevationKind::dem;
    std::string inner_name;  // the elevation file's own name: the path's last part, less ".gz", or the zip entry's
    std::string outer_name;  // the path's last part ("" on standard input)
    std::string zip_name;    // the zip's name where the file is a zip's entry, "" otherwise
    // Its size in bytes where the file itself gives it (a plain file), -1
    // otherwise: what a compressed file declares is never believed.
    std::int64_t size = -1;
    // For a file taken as an SRTM tile only because its name gives a corner
    // (no ".hgt"): why it would be refused as a DEM. Used when its size is
    // not a tile's.
    std::string dem_refusal;
    common::StreamSource source;       // its bytes
    RasterBytes raster;      // a GeoTIFF's, which libtiff reads in place
    // What the file is when it is passed over, not converted ("the ASTER
    // GDEM's count of scenes, not elevations"); "" otherwise.
    std::string passed_over;
    std::string warning;     // of a GeoTIFF read into memory: its input's end (bytes after the gzip data)
    // A named plain file that no native reader claims (its first bytes are
    // no DEM's header, its name no SRTM tile's): GDAL is tried before the
    // DEM reader, whose refusal stands where GDAL does not read it either.
    bool gdal_first = false;
    std::shared_ptr<OpenedSource> state;
};

// How a file is opened. A raster's neighbour is opened only if it is a
// regular file, so a FIFO or device of that name is refused unopened and
// never waited for.
struct OpenRule {
    bool regular_files_only = false;
};

// Opens `path` ("-" for standard input) and finds what it holds. Returns ""
// and fills `input`, or why it was refused: the system's reason (a missing
// file gives "File Not Found!"; a directory, the hint to name the files in
// it), that it is empty, what it is if not an
// elevation file, what is wrong with its compression, or what a zip holds
// if not exactly one elevation file. A passed-over file returns "" and
// sets `input.passed_over`.
std::string open_elevation_input(const std::string& path, ElevationInput& input, const OpenRule& rule = {});

struct InputEnd {
    std::string failure;  // the compressed data is damaged or cut, or could not be read
    std::string warning;  // bytes after the compressed data were passed over
};

// Call once the elevation file is read or refused. A compressed input is
// read to the end of its gzip member or zip entry, whatever the length,
// and its checksum is checked. Nothing after that is waited for, so an
// open pipe does not hang the run. After a refusal at most 64 MiB more are
// read, to find damage that explains it. A plain input is not read on.
InputEnd finish_input(ElevationInput& input, bool content_refused);

}  // namespace demtile
