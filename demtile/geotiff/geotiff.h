// GeoTIFF elevation rasters: Copernicus GLO-30 and GLO-90, ASTER GDEM,
// USGS 3DEP 1" and 1/3", and any raster in latitude and longitude. Read
// with libtiff, so any compression, predictor and strip or tile layout it
// decodes works; reading goes a strip or a row of tiles at a time.
//
// A raster gives one tile for each 1-degree cell whose points it covers.
// georeference.h says where samples lie; raster_sampling.h how a point
// gets its value. A cell's south row and east column may lie just outside
// the raster, as in a Copernicus tile. They are then taken from the south,
// east and south-east neighbour tiles when those lie beside it.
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

// A raster read through another library (GDAL), a window at a time: the
// samples of rows `y` to `y + height - 1` and columns `x` to `x + width -
// 1`, row by row, as stored. Returns "" or why they cannot be read.
class WindowReader {
public:
    virtual ~WindowReader() = default;
    virtual std::string read(int x, int y, int width, int height, double* values) = 0;
};

// An open GeoTIFF: its layout, where its samples lie and what is a void.
struct GeoRaster {
    std::shared_ptr<TiffHandle> file;      // a GeoTIFF's, through libtiff
    std::shared_ptr<WindowReader> windows;  // or another raster's, by windows
    int width = 0, height = 0;
    SampleType type = SampleType::int16;
    ValueRule values;  // its voids, and GDAL's scale and offset
    // The value of a sample in a block the file leaves out (a sparse file,
    // as GDAL writes one). Void if the file has a NoData value, else 0, as
    // GDAL reads it.
    double missing = 0;
    RasterGeometry geometry;
    bool another_system = false;  // refused for its coordinate system, which GDAL may transform
    bool tiled = false;
    int block_width = 0, block_height = 0;  // a tile's, or a strip's (the raster's width by its rows)
};

// Opens the GeoTIFF `bytes`, named `path`, and checks that it can be
// converted. A descriptor in `bytes` is left open. Returns "" or the refusal.
std::string open_geo_raster(const std::string& path, const RasterBytes& bytes, GeoRaster& raster);

// GDAL's scale and offset of the first band, from its metadata tag
// (GDAL_METADATA, 42112: <Item name="SCALE" sample="0" role="scale">0.1</Item>,
// and role "offset"), into `rule`. Returns "" or the refusal of a value that
// is not a number (or a scale of 0).
std::string read_scale_and_offset(const std::string& metadata, ValueRule& rule);

// Blocks that failed to decode in a reading that went on. `texts` says why
// each failed; `columns` gives, for each column read, the number (from 1)
// of the failure that cost it, or 0.
struct BlockFailures {
    std::vector<std::string> texts;
    std::vector<std::size_t> columns;
};

// Reads the samples at `rows` and `columns`, both ascending without
// repeats. `line` gets each row in turn: its index in `rows` and the values
// at `columns`, NaN for voids. Returns "" or why the reading failed.
// With `failures`, a block that fails to decode does not end the reading:
// its columns are marked and read as NaN. A strip holds every column, so
// a failed strip still ends the reading, with all columns marked.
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

// The cells whose points the raster covers, rows north to south, each row
// west to east. A point is covered when it lies within the samples on both
// axes. A cell's south row and east column may lie outside the raster.
std::vector<TileCell> covered_cells(const RasterGeometry& geometry);

// The cells of which the raster covers at least one of the tile's own
// points, in the same order: those of covered_cells and those it covers
// in part.
std::vector<TileCell> touched_cells(const RasterGeometry& geometry);

// Which of a raster's cells a run converts: by default those it covers
// wholly; with `partial` also those it covers in part (their other points
// void); with `limited`, only those whose south-west corners lie from
// (south_from, west_from) to (south_to, west_to), both included, in whole
// degrees, east-positive.
struct CellChoice {
    bool partial = false;
    bool limited = false;
    int south_from = -90, south_to = 89, west_from = -180, west_to = 179;
    bool holds(const TileCell& cell) const {
        return !limited || (cell.south >= south_from && cell.south <= south_to && cell.west >= west_from &&
                            cell.west <= west_to);
    }
};

// The warning of a cell's tile written in part, `voids` of its points
// void beyond the raster.
std::string written_in_part(const TileCell& cell, std::size_t voids);

// The widest column spacing allowed for `cell`'s tile, in units. Rows must
// be at most 3 arc-seconds apart. Columns may be as wide as the products
// use at that latitude: 3" below 50 degrees, 6" at 50-70 (USGS DEMs), then
// as Copernicus GLO-90: 9" at 70-80, 15" at 80-85, 30" at 85-90. There the
// tile's 3" columns are as close or closer on the ground.
std::int64_t widest_column_step(const TileCell& cell);

// "" if the samples are close enough for every cell in `cells`, else the
// refusal, naming the spacing and what can be converted.
std::string spacing_refusal(const RasterGeometry& geometry, const std::vector<TileCell>& cells);

// How many cells are read side by side in one pass; their grids are held
// in memory together.
constexpr std::size_t CELLS_AT_ONCE = 4;

// A group of cells read side by side: cells[start] to cells[end - 1], in
// one row of cells.
struct CellGroup {
    std::size_t start = 0, end = 0;
};

// A GeoTIFF opened for conversion: the cells it covers and has data for,
// in groups of at most CELLS_AT_ONCE, and the grids a group is read into,
// made when a group first needs them and reused for every group. A cell whose blocks are all left out of the file
// is passed over with a warning.
struct GeoTiffConversion {
    std::string path;  // where its neighbours are looked for ("" for standard input)
    std::string name;  // the file's own name
    GeoRaster raster;
    std::vector<TileCell> cells;
    std::vector<CellGroup> groups;
    bool copernicus = false;  // a Copernicus tile: its neighbours give the points beyond it
    std::vector<GridPointer> grids;  // at most CELLS_AT_ONCE
    std::vector<std::string> warnings;  // of the opening (8-bit samples, cells without data)
    // Every point through raster_sampling.h's rule, where a raster of whole
    // meters would have its samples copied as its points: the same grids,
    // as the tests check.
    bool plain_rule = false;
    // Where set (a run that draws no picture), a group whose points are its
    // raster's samples (whole meters on the points) is read into SRTM
    // points, kept here, rather than into the grids.
    bool points_for_tiles = false;
    std::vector<SrtmPointsPointer> points;
    CellChoice choice;
    std::vector<char> partial;  // for each of `cells`: covered in part only
    // A raster coarser than the tile's points is converted, with a warning,
    // not refused (GDAL's global grids: GEBCO, GTOPO30).
    bool coarser_converted = false;
};

// Opens the GeoTIFF `bytes`, given as `path`, for its conversion. Returns
// "" or why it is not converted (a raster of no cell with data is refused).
std::string open_geotiff_conversion(const std::string& path, const RasterBytes& bytes, GeoTiffConversion& conversion,
                                    const CellChoice& choice = {});

// The rest of the opening, for a raster already in `conversion.raster`
// (a GeoTIFF's, or one read by windows), named `name`: its cells (as
// `conversion.choice` says), their groups and their grids. Returns "" or
// why it is not converted. No cell within a limited choice is no refusal:
// the conversion has no groups.
std::string plan_conversion(const std::string& name, GeoTiffConversion& conversion);

// A cell of a group once read: its grid (or its points), valid until the
// next group is read, or why its tile is not written (a block failed to
// decode).
struct CellRead {
    TileBounds bounds;
    const ElevationGrid* grid = nullptr;
    const SrtmPoints* points = nullptr;  // in place of the grid, where the group was read into points
    std::string failed;
};

// What reading a group gave: its cells in turn and its warnings (points
// left void). A non-empty `refused` ends the reading and the conversion.
struct GroupRead {
    std::string refused;
    std::vector<std::string> warnings;
    std::vector<CellRead> cells;
};

// Reads group `group` into the conversion's grids, in one pass over the
// rows. `progress` gets the grid column about to be filled, 1200 down to
// 0, as for a DEM. A block that fails to decode costs only the cells whose
// points it feeds.
GroupRead read_cell_group(GeoTiffConversion& conversion, std::size_t group, const ProgressHook& progress);

// Given a Copernicus tile's name (Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif)
// or its folder's or package's (Copernicus_DSM_10_N34_00_W078_00, ...00.tar),
// the same kind of name for `cell`'s tile. "" if `name` is none of these.
std::string copernicus_name(const std::string& name, const TileCell& cell);

// The paths where neighbour `neighbour_name` of the Copernicus tile at
// `path` may be, in the order they are tried. `name` is the tile's own
// name; `path` may be the zip or tar that holds it. The layouts Copernicus
// ships, in order:
// - the same folder;
// - a folder of its own name beside the input's (the cloud's layout,
//   NAME_DEM/NAME_DEM.tif);
// - its unpacked package beside the input's package (TILE/DEM/TILE_DEM.tif);
// - its package, a tar (TILE.tar) or a zip, beside the input or its package.
// Paths build on the input's path as given. Climbing a folder drops it
// from the path; ".." is used only when the path has no folder left.
std::vector<std::string> neighbour_places(const std::string& path, const std::string& name,
                                          const std::string& neighbour_name);

}  // namespace demtile
