// Where a conversion's bytes come from: the named file or standard input,
// as it stands or compressed. The container is known by its first bytes
// (gzip: 1f 8b; zip: "PK\3\4"), not by its name; a zip must hold exactly one
// elevation file. What is inside is a GeoTIFF where its first bytes are a
// TIFF's, an SRTM tile where its name ends in ".hgt", and a USGS DEM
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dem_reader.h"

namespace demtile {

enum class Container { plain, gzip, zip };
enum class ElevationKind { dem, srtm, geotiff };

struct OpenedSource;  // the state the source reads from

struct ElevationInput {
    Container container = Container::plain;
    ElevationKind kind = ElevationKind::dem;
    std::string inner_name;      // the elevation file's own name: the path's last part, less ".gz", or the zip entry's
    std::string outer_name;      // the path's last part ("" on standard input)
    std::int64_t size = -1;      // its size in bytes where known, -1 otherwise
    ByteSource source;           // its bytes
    int descriptor = -1;         // a plain file's descriptor, for the kinds read in place (a TIFF)
    std::shared_ptr<OpenedSource> state;
};

// Opens `path` ("-" for standard input) and finds what it holds. Returns ""
// and fills `input`, or the text of the refusal (the system's or the
// library's reason, or what a zip holds). A missing file gives
// "File Not Found!".
std::string open_elevation_input(const std::string& path, ElevationInput& input);

// Whether `name` ends in ".hgt", in either case.
bool is_srtm_name(const std::string& name);

}  // namespace demtile
