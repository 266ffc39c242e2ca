// Any bytes as a GeoTIFF, read through a memory file by the whole GeoTIFF
// path of a conversion: the file known by its first bytes, opened with
// libtiff, its tags read for where its samples lie and what is a void,
// the cells it covers chosen, and each cell's grid filled from its
// blocks. The first byte picks the file's name (a Copernicus tile's name
// makes its neighbours looked for); the rest is the file. Nothing may
// crash, leak or read out of bounds, and each tile's bounds are a 1-degree
// cell on the earth.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dem_source.h"
#include "geotiff.h"

namespace {

const char* const NAMES[] = {"x.tif", "Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif", "ASTGTMV003_N34W078_dem.tif",
                             "USGS_13_n35w078.tif"};

void convert(const std::string& path) {
    demtile::ElevationInput input;
    if (!demtile::open_elevation_input(path, input).empty()) return;
    if (input.kind != demtile::ElevationKind::geotiff) return;
    demtile::GeoTiffEvents events;
    events.tile = [&](const demtile::TileBounds& bounds, const demtile::ElevationGrid&) {
        if (!(bounds.max_north - bounds.min_north == 1 && bounds.max_west - bounds.min_west == 1 &&
              std::fabs(bounds.min_north) <= 90 && std::fabs(bounds.max_north) <= 90 &&
              std::fabs(bounds.min_west) <= 180 && std::fabs(bounds.max_west) <= 180))
            std::abort();
        return 0;
    };
    (void)demtile::convert_geotiff(path, input.descriptor, events);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::string directory = [] {
        std::string path = "/tmp/fuzz_geotiff." + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    const int fd = memfd_create("input", 0);
    if (fd < 0) std::abort();
    if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    const std::string link = directory + "/" + NAMES[data[0] % std::size(NAMES)];
    unlink(link.c_str());
    if (symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.c_str()) == 0) {
        convert(link);
        unlink(link.c_str());
    }
    close(fd);
    return 0;
}
