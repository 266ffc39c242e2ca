// Any bytes as a downloaded elevation file, read as a conversion reads it:
// the kind of file known by its first bytes (gzip, zip, plain, or a file of
// another kind), the elevation file read through the reader as a DEM or an
// SRTM tile, then the compressed data read to its end. The first byte picks
// the file's name, so that SRTM tiles (with a corner in their name or their
// zip's), gzip'd ones and DEMs are all reached; the rest is the file.
// Nothing may crash, leak or read out of bounds, and what converts has
// bounds on the earth.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/elevation_input.h"
#include "named_memory_file.h"
#include "convert.h"
#include "tile/bounds.h"

namespace {

// The names the first byte picks from: the file's own name decides an SRTM
// tile's corner and, with its content, its kind (a name with a corner but
// not .hgt: an SRTM tile only by its size), a zip's name the corner of an
// entry without one.
const char* const NAMES[] = {"N34W078.hgt",  "N34W078.hgt.gz", "N34W078.zip", "wilmington-e.gz",
                             "wilmington-e", "N34W078",        "n34w078.gz"};

void convert(const std::string& path) {
    static demtile::GridPointer grid = demtile::make_grid();
    demtile::ElevationInput input;
    if (!demtile::open_elevation_input(path, input).empty()) return;
    demtile::TileBounds bounds{NAN, NAN, NAN, NAN};
    if (!demtile::read_stream_input(input, *grid, bounds, nullptr).failure.empty()) return;
    for (double bound : {bounds.min_north, bounds.max_north, bounds.min_west, bounds.max_west})
        if (!(std::fabs(bound) <= 181)) std::abort();
    (void)demtile::tile_file_name(bounds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_checks::with_named_memory_file("elevation_input", NAMES, data, size, convert);
    return 0;
}
