// Rasters read through GDAL: every raster GDAL opens whose band 1 holds
// elevations (DTED, ESRI grids, ERDAS .img, BIL, netCDF, a .vrt mosaic...),
// for the files demtile does not read itself. GDAL lives in a module of
// its own (gdal_module.h), opened the first time a file needs it; a run
// on the native readers never loads it.
//
// A raster in latitude and longitude is sampled as a GeoTIFF is
// (geotiff.h, raster_sampling.h): its cells, their groups and their
// points are the GeoTIFF's, and only its samples come from GDAL, a window
// of rows at a time.
#pragma once

#include <string>

#include "geotiff/geotiff.h"

namespace demtile {

// Whether this build has the GDAL input at all.
bool gdal_built();

// Where the module is looked for, in turn: beside the program (the build
// tree), then the install's fixed folder. Never from the environment or
// the working directory.
std::string gdal_module_places();

struct ProjectedRaster;  // a raster in another system, and its transformation

// A raster opened through GDAL for its conversion. One in latitude and
// longitude is a GeoTIFF's conversion (`geographic`). One in a projected
// or another geographic system (another datum) is read a cell at a time:
// each tile point is transformed from WGS 84 into the raster's system and
// takes the bilinear mean of the four samples around it there, voids
// carrying no weight, rounded half away from zero; with `average`, the
// mean of the samples within its 3" cell.
struct GdalConversion {
    bool projected = false;
    GeoTiffConversion geographic;
    std::shared_ptr<ProjectedRaster> raster;
    std::vector<TileCell> cells;
    std::vector<char> partial;  // for each of `cells`: covered in part only
    GridPointer grid;
    std::vector<std::string> warnings;  // of the opening (feet converted)
};

// How many readings the conversion takes (groups of cells).
std::size_t gdal_units(const GdalConversion& conversion);

// Opens the raster at `path` through GDAL for its conversion. Returns ""
// or why not: GDAL is not there, it does not open the file, or it is no
// elevation raster demtile converts. `opened` says whether GDAL opened it
// (a refusal of what it holds) or not (GDAL missing, or not a raster GDAL
// reads).
std::string open_gdal_conversion(const std::string& path, GdalConversion& conversion, bool& opened,
                                 const CellChoice& choice = {}, bool average = false);

// Reads unit `unit` (a group of cells) into the conversion's grids, as
// read_cell_group does.
GroupRead read_gdal_unit(GdalConversion& conversion, std::size_t unit, const ProgressHook& progress);

// Whether the module was opened in this process (the tests ask).
bool gdal_module_loaded();

}  // namespace demtile
