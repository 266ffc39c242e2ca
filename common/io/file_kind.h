// A file's kind by its first bytes, when they tell. This is the one list
// of marks both programs use, and the one wording of the kinds in their
// messages. Each program reads or refuses them by its own rules.
#pragma once

#include <cstddef>

namespace common {

enum class FileKind {
    none,
    gzip,       // 1f 8b
    zip,        // "PK\3\4", a local file header
    empty_zip,  // "PK\5\6", the end of a directory with no entry before it
    tiff,       // "II*\0" or "MM\0*", either byte order
    bigtiff,    // "II+\0" or "MM\0+"
    png,
    pdf,
    shapefile,  // a shapefile's shapes or index (.shp, .shx): file code 9994, big-endian
    bzip2,
    xz,
    zstd,
    seven_zip,
    tar,        // "ustar" at 257
    utf16,      // a UTF-16 byte order mark, either byte order (ff fe is also -2 m as a raw big-endian sample)
    html,       // markup, after a UTF-8 byte order mark and white space
    xml,
    vrt,        // GDAL's virtual raster: <VRTDataset, after an XML declaration or without one
    gdal_side,  // GDAL's side file of a raster's statistics and metadata: <PAMDataset
};

// How many first bytes file_kind looks at. A tar mark ends at 262; an XML
// declaration before a VRT or side file is skipped within these bytes.
constexpr std::size_t KIND_HEAD_BYTES = 1024;

// The kind the first `size` bytes at `head` mark.
FileKind file_kind(const unsigned char* head, std::size_t size);

// The kind as both programs' messages name it ("a PNG image"); "" for none.
const char* kind_name(FileKind kind);

}  // namespace common
