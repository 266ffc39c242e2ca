// GeoTIFF elevation rasters (Copernicus GLO-30 and GLO-90, ASTER GDEM,
// USGS 3DEP 1" and 1/3", and any raster in latitude and longitude), read
// with libtiff: every compression, predictor, strip and tile layout it
// decodes, a strip or a row of tiles at a time.
//
// A raster gives the tile of each 1-degree cell whose points it covers
// (georeference.h says where its samples lie, raster_sampling.h how a
// point takes its value). A cell's south row and east column may lie
// just beyond it, as a Copernicus tile's do: they are its south, east and
// south-east neighbours' first row and column, and are taken from those
// tiles where they lie beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/elevation_input.h"
#include "geotiff/georeference.h"
#include "tile/grid.h"
#include "geotiff/raster_sampling.h"

namespace demtile {

struct TiffHandle;  // the open file and libtiff's state

// An open GeoTIFF: its layout, where its samples lie and what is a void.
struct GeoRaster {
    std::shared_ptr<TiffHandle> file;
    int width = 0, height = 0;
    SampleType type = SampleType::int16;
    ValueRule values;  // its voids, and GDAL's scale and offset
    // The elevation of a sample of a block the file leaves out (no bytes,
    // as GDAL writes a sparse file's): void where the file has a NoData
    // value, else a stored 0, as GDAL reads them.
    double missing = 0;
    RasterGeometry geometry;
    bool tiled = false;
    int block_width = 0, block_height = 0;  // a tile's, or a strip's (the raster's width by its rows)
};

// Opens the GeoTIFF `bytes` (a file read in place, from its descriptor,
// which it leaves open, or bytes in memory; input/elevation_input.h), called `path`,
// and checks that it can be converted. Returns "" or the text of the refusal.
std::string open_geo_raster(const std::string& path, const RasterBytes& bytes, GeoRaster& raster);

// GDAL's scale and offset of the first band, from its metadata tag
// (GDAL_METADATA, 42112: <Item name="SCALE" sample="0" role="scale">0.1</Item>,
// and role "offset"), into `rule`. Returns "" or the refusal of a value that
// is not a number (or a scale of 0).
std::string read_scale_and_offset(const std::string& metadata, ValueRule& rule);

// The blocks that could not be decoded in a reading that goes on past
// them: why each failed, and for each column read, the number of the
// failure that cost it (from 1; 0 where its blocks were decoded).
struct BlockFailures {
    std::vector<std::string> texts;
    std::vector<std::size_t> columns;
};

// Reads the samples at `rows` and `columns` (raster rows and columns, each
// list ascending and without repeats): `line` is called for each row in
// turn, with its index in `rows` and the values at `columns`, NaN for
// voids (raster_sampling.h). Returns "" or why the reading failed. With
// `failures`, a block that cannot be decoded does not end the reading:
// its columns are marked there, their values NaN, and the other blocks are
// read (a strip holds every column: the reading ends with it, all marked).
using LineSink = std::function<void(std::size_t row_index, const double* values)>;
std::string read_sample_lines(GeoRaster& raster, const std::vector<int>& rows, const std::vector<int>& columns,
                              const LineSink& line, BlockFailures* failures = nullptr);

// A 1-degree cell by its south-west corner: whole degrees of latitude and
// of east-positive longitude.
struct TileCell {
    int south = 0;
    int west = 0;
};
TileBounds cell_bounds(const TileCell& cell);

// The cells whose points the raster covers, north to south and west to
// east within a row of cells; a cell's south row and east column may lie
// beyond it (they are its neighbours'). A point is covered where it lies
// within the raster's samples on both axes.
std::vector<TileCell> covered_cells(const RasterGeometry& geometry);

// How far apart a raster's samples may be for the tile of `cell`: rows at
// most the tile's 3 arc-seconds; columns at most the widest that any
// provider's product uses at the cell's latitude (3" below 50 degrees, 6" at
// 50-70 as the USGS DEMs north of 50, 9" at 70-80, 15" at 80-85 and 30" at
// 85-90 as Copernicus GLO-90), where the tile's 3" columns are as close or
// closer on the ground. In units.
std::int64_t widest_column_step(const TileCell& cell);

// "" where the raster's samples are close enough for every cell in
// `cells`, else the refusal, which names the spacing and what is converted.
std::string spacing_refusal(const RasterGeometry& geometry, const std::vector<TileCell>& cells);

// The cells read side by side in one pass over their rows: their grids
// are held together.
constexpr std::size_t CELLS_AT_ONCE = 4;

// A group of cells read side by side: cells[start] to cells[end - 1], in
// one row of cells.
struct CellGroup {
    std::size_t start = 0, end = 0;
};

// A GeoTIFF opened for its conversion: the cells it covers and holds data
// of (a cell all of whose blocks the file leaves out is passed over, with
// a warning), in groups of at most CELLS_AT_ONCE, and the grids a group is
// read into (CELLS_AT_ONCE at most, for the whole conversion).
struct GeoTiffConversion {
    std::string path;  // where its neighbours are looked for ("" for standard input)
    std::string name;  // the file's own name
    GeoRaster raster;
    std::vector<TileCell> cells;
    std::vector<CellGroup> groups;
    bool copernicus = false;  // a Copernicus tile: its neighbours give the points beyond it
    std::vector<GridPointer> grids;
    std::vector<std::string> warnings;  // of the opening (8-bit samples, cells without data)
};

// Opens the GeoTIFF `bytes`, given as `path`, for its conversion. Returns
// "" or why it is not converted (a raster of no cell with data is refused).
std::string open_geotiff_conversion(const std::string& path, const RasterBytes& bytes, GeoTiffConversion& conversion);

// A cell of a group once read: its grid (the conversion's, filled until the
// next group is read), or why its tile is not written (a block of its
// samples could not be decoded).
struct CellRead {
    TileBounds bounds;
    const ElevationGrid* grid = nullptr;
    std::string failed;
};

// What reading a group gave: each of its cells in turn, and the warnings
// of its reading (points left void). `refused` is why the reading ended,
// and with it the conversion.
struct GroupRead {
    std::string refused;
    std::vector<std::string> warnings;
    std::vector<CellRead> cells;
};

// Reads the group `group` of the conversion's cells into its grids (one
// pass over their rows); `progress` is told the grid column about to be
// filled, 1200 down to 0, as the DEM reader's profiles report it. A block
// that cannot be decoded costs the cells whose own points it feeds, not
// the others.
GroupRead read_cell_group(GeoTiffConversion& conversion, std::size_t group, const ProgressHook& progress);

// A Copernicus DEM tile's name (Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif),
// or the name of its folder or package (Copernicus_DSM_10_N34_00_W078_00,
// ...00.tar): the name of the tile of `cell` in the same product, or ""
// where `name` is not one.
std::string copernicus_name(const std::string& name, const TileCell& cell);

// Where the neighbour `neighbour_name` (copernicus_name's) of the
// Copernicus tile `path` (its own name `name`; `path` may be the zip or tar
// archive that holds it) may be, in the layouts Copernicus ships, in the
// order they are looked at: in the same folder; in a folder of its own
// name beside the input's folder (the cloud's layout:
// NAME_DEM/NAME_DEM.tif); in its package's folder, unpacked, beside the
// input's package (TILE/DEM/TILE_DEM.tif); in its package, a tar (TILE.tar)
// or a zip, beside the input or its package. Paths are the input's as
// given, with its folders above taken off where the layout climbs them
// (never with "..", but where the input's path has no folder to climb).
std::vector<std::string> neighbour_places(const std::string& path, const std::string& name,
                                          const std::string& neighbour_name);

}  // namespace demtile
