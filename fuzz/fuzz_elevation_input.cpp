// Any bytes as a downloaded elevation file: the container known by its
// first bytes (gzip, zip or plain), what it holds read through the reader
// as a DEM or, named as one, an SRTM tile, to its end. Nothing may crash,
// leak or read out of bounds, whatever the compressed data holds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dem_header.h"
#include "dem_reader.h"
#include "dem_source.h"
#include "profiles.h"
#include "srtm.h"

namespace {

void read_all(const std::string& path) {
    static demtile::GridPointer grid = demtile::make_grid();
    demtile::ElevationInput input;
    if (!demtile::open_elevation_input(path, input).empty()) return;
    demtile::DemReader reader;
    demtile::open_reader(reader, input.source);
    if (input.kind == demtile::ElevationKind::srtm) {
        demtile::TileBounds bounds;
        const int side = demtile::srtm_side(input.size);
        if (demtile::srtm_corner(input.inner_name, bounds) && side != 0) demtile::read_srtm(reader, side, *grid, nullptr);
    } else {
        const demtile::DemHeader header = demtile::read_header_bounds(reader);
        if (header.fault == demtile::HeaderFault::none) demtile::read_profiles(reader, *grid, nullptr, header.layout);
    }
    while (demtile::fill_buffer(reader, 1) > 0) reader.next = reader.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes in a file of their own, under a name an SRTM tile could
    // have where the first byte is odd.
    const int fd = memfd_create("input", 0);
    if (fd < 0) std::abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const std::string link = std::string("/tmp/fuzz_elevation_") + std::to_string(getpid()) +
                             (size > 0 && (data[0] & 1) != 0 ? "_N34W078.hgt" : ".dem");
    unlink(link.c_str());
    if (symlink(name.c_str(), link.c_str()) == 0) {
        read_all(link);
        unlink(link.c_str());
    }
    close(fd);
    return 0;
}
