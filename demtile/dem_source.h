// Where a conversion's bytes come from: the named file or standard input,
// as it stands or compressed. What a file is comes from its first bytes,
// in one place (file_signature): a container (gzip: 1f 8b; zip: "PK\3\4"),
// or a kind of file that is often given in place of an elevation file (a
// PNG, a PDF, a web page saved in place of a download...), which is refused
// by what it is. What a container holds is looked at the same way. The
// elevation file is a GeoTIFF where its first bytes are a TIFF's; else a
// USGS DEM where it opens with a DEM's type A record, whatever its name;
// else an SRTM tile where its name says so (srtm.h) or where its name gives
// a tile's corner and it holds a tile's number of bytes; else a DEM. An
// input that holds nothing is refused as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dem_reader.h"

namespace demtile {

enum class Container { plain, gzip, zip };
enum class ElevationKind { dem, srtm, geotiff };

// What a file is by its first bytes, where they tell.
enum class Signature {
    none, gzip, zip, tiff, bigtiff, png, pdf, shapefile, html, xml, bzip2, xz, zstd, seven_zip, tar,
};
// The first bytes file_signature looks at (a tar archive's mark ends at
// 262; a DEM's type A record, which a zip's entries are told by, at 864).
constexpr std::size_t HEAD_BYTES = 1024;
Signature file_signature(const unsigned char* head, std::size_t size);
// "a PNG image", for the messages.
const char* signature_text(Signature signature);

struct OpenedSource;  // the state the source reads from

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
    ByteSource source;       // its bytes
    int descriptor = -1;     // a plain file's descriptor, for the kinds read in place (a GeoTIFF)
    std::shared_ptr<OpenedSource> state;
};

// Opens `path` ("-" for standard input) and finds what it holds. Returns ""
// and fills `input`, or the text of the refusal: the system's reason (a
// missing file gives "File Not Found!"), that it is empty, what the file is
// where it is not an elevation file, what is wrong with a compressed file, or what a zip
// holds where it does not hold exactly one elevation file.
std::string open_elevation_input(const std::string& path, ElevationInput& input);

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
