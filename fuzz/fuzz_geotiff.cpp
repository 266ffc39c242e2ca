// Any bytes as a GeoTIFF, read through a memory file by the whole GeoTIFF
// path of a conversion: the file known by its first bytes, opened with
// libtiff, its tags read for where its samples lie and what is a void,
// the cells it covers chosen, and each cell's grid filled from its
// blocks. The first byte picks the file's name (a Copernicus tile's name
// makes its neighbours looked for); the rest is the file. Nothing may
// crash, leak or read out of bounds, and each tile's bounds are a 1-degree
// cell on the earth.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/elevation_input.h"
#include "named_memory_file.h"
#include "geotiff/geotiff.h"

namespace {

const char* const NAMES[] = {"x.tif", "Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif", "ASTGTMV003_N34W078_dem.tif",
                             "USGS_13_n35w078.tif"};

void convert(const std::string& path) {
    demtile::ElevationInput input;
    if (!demtile::open_elevation_input(path, input).empty()) return;
    if (input.kind != demtile::ElevationKind::geotiff) return;
    demtile::GeoTiffConversion conversion;
    if (!demtile::open_geotiff_conversion(path, input.raster, conversion).empty()) return;
    for (std::size_t group = 0; group < conversion.groups.size(); ++group) {
        const demtile::GroupRead read = demtile::read_cell_group(conversion, group, nullptr);
        if (!read.refused.empty()) return;
        for (const demtile::CellRead& cell : read.cells) {
            const demtile::TileBounds& bounds = cell.bounds;
            if (!(bounds.max_north - bounds.min_north == 1 && bounds.max_west - bounds.min_west == 1 &&
                  std::fabs(bounds.min_north) <= 90 && std::fabs(bounds.max_north) <= 90 &&
                  std::fabs(bounds.min_west) <= 180 && std::fabs(bounds.max_west) <= 180))
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_checks::with_named_memory_file("geotiff", NAMES, data, size, convert);
    return 0;
}
