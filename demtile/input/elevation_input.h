// Where a conversion's bytes come from: the named file or standard input,
// as it stands or compressed. What a file is comes from its first bytes,
// in one place (file_signature): a container (gzip: 1f 8b; zip: "PK\3\4";
// a tar archive, plain or gzip-compressed: "ustar" at 257),
// or a kind of file that is often given in place of an elevation file (a
// PNG, a PDF, a web page saved in place of a download...), which is refused
// by what it is. What a container holds is looked at the same way. The
// elevation file is a GeoTIFF where its first bytes are a TIFF's; else a
// USGS DEM where it opens with a DEM's type A record, whatever its name;
// else an SRTM tile where its name says so (srtm.h) or where its name gives
// a tile's corner and it holds a tile's number of bytes; else a DEM. An
// input that holds nothing is refused as empty. A product's companion
// file (a count of scenes, a mask) or a side file (GDAL's .aux.xml, a
// world file), known by its name (companion_names.h), is passed over with
// what it is; in a zip or tar archive it is not looked at.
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
enum class ElevationKind { dem, srtm, geotiff };

using common::FileKind;

// The first bytes file_signature looks at (a tar archive's mark ends at
// 262; a DEM's type A record, which a zip's entries are told by, at 864).
constexpr std::size_t HEAD_BYTES = 1024;
static_assert(HEAD_BYTES >= common::KIND_HEAD_BYTES);
// What a file is by its first bytes (common/io/file_kind), as demtile
// reads them: an empty zip is a zip, and a UTF-16 byte order mark is none,
// since ff fe and fe ff are also SRTM samples (-2 m, -257 m).
FileKind file_signature(const unsigned char* head, std::size_t size);
// "a PNG image", for the messages.
const char* signature_text(FileKind signature);

struct OpenedSource;  // the state the source reads from

// A GeoTIFF's bytes, as libtiff reads them: a file read in place (a plain
// file, a zip's stored entry or a plain tar's entry: `size` bytes from
// `offset`), or the bytes held in memory (a compressed file's or entry's).
struct RasterBytes {
    int descriptor = -1;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // with a descriptor, 0: to the file's end
    std::shared_ptr<const std::vector<unsigned char>> memory;
    std::string name;             // the raster's own name: the file's, or its entry's last part
    std::shared_ptr<void> owner;  // what keeps the descriptor open
};

// A GeoTIFF inside a compressed file or an archive is read into memory, up
// to this many bytes (a Copernicus GLO-30 tile is 20 to 60 MB; a USGS 3DEP
// 1/3" tile, 300 to 450 MB); a larger one is refused. A zip's stored entry
// and a plain tar's entry are read in place, whatever their size.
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
    // Where the file is taken for an SRTM tile only by the corner its name
    // gives (the name does not end in ".hgt"), what its header says as a
    // DEM's: the refusal where its bytes are not as many as a tile's.
    std::string dem_refusal;
    common::StreamSource source;       // its bytes
    RasterBytes raster;      // a GeoTIFF's, which libtiff reads in place
    // Where the file is passed over, not converted, what it is (a
    // product's companion, a side file: "the ASTER GDEM's count of scenes,
    // not elevations"); "" otherwise.
    std::string passed_over;
    std::string warning;     // of a GeoTIFF read into memory: its input's end (bytes after the gzip data)
    std::shared_ptr<OpenedSource> state;
};

// How a file is opened: a neighbour that a raster looks for beside it is
// opened only where it is a regular file, and never waited for (a FIFO or
// a device of its name is refused before it is opened).
struct OpenRule {
    bool regular_files_only = false;
};

// Opens `path` ("-" for standard input) and finds what it holds. Returns ""
// and fills `input`, or the text of the refusal: the system's reason (a
// missing file gives "File Not Found!"), that it is empty, what the file is
// where it is not an elevation file, what is wrong with a compressed file, or what a zip
// holds where it does not hold exactly one elevation file. A file that is
// passed over gives "" and `input.passed_over`.
std::string open_elevation_input(const std::string& path, ElevationInput& input, const OpenRule& rule = {});

struct InputEnd {
    std::string failure;  // the compressed data is damaged or cut, or could not be read
    std::string warning;  // bytes after the compressed data were passed over
};

// Called once the elevation file is read (or refused): a compressed input
// is read on to the end of the compressed data its elevation file ended in
// (the gzip member, the zip entry), whatever its length, and its checksum
// is checked; nothing after it is waited for, so a pipe whose writer stays
// open ends there. Where the content was refused, only 64 MiB more are
// read, to find a damage that explains the refusal. A plain input is not
// read on.
InputEnd finish_input(ElevationInput& input, bool content_refused);

}  // namespace demtile
