// One conversion: an elevation file in, its tiles (and pictures) out.
// Every kind of input (a DEM, an SRTM tile, a GeoTIFF) takes the same
// steps: open it, read its cells, write each tile. Each step is reported
// to a ConvertEvents as it happens. Nothing here prints.
#pragma once

#include <optional>
#include <string>

#include "geotiff/geotiff.h"
#include "input/elevation_input.h"
#include "byte_stream.h"
#include "picture/picture_rule.h"
#include "tile/grid.h"

namespace demtile {

// How the files of a run are converted.
struct ConvertOptions {
    bool preview = false;
    std::string directory;  // "" for the current directory
    // Which reader a file takes: its own where demtile has one, else GDAL's
    // (automatic); GDAL's for every file (gdal, to compare the two); never
    // GDAL's (native).
    enum class Reader { automatic, native, gdal } reader = Reader::automatic;
    CellChoice cells;  // which cells of a raster are converted; a tile outside a limit is not written
    // A raster read through GDAL: each point the mean of the samples within
    // its 3" cell, not the bilinear mean at the point.
    bool average = false;
    // Every picture's bands stretched over this land, not each tile's own.
    std::optional<LandRange> preview_range;
    // A tile that is there already is kept, with its picture: its file
    // is passed over (as cp --no-clobber).
    bool no_clobber = false;
};

// What a conversion reports as it goes. Each name is a path as the user
// gave it.
class ConvertEvents {
public:
    virtual ~ConvertEvents() = default;
    // Reading begins: of the whole file, or of a GeoTIFF's next group of
    // cells.
    virtual void reading() = 0;
    // The grid column (or row) about to be filled, from 1200 down to 0.
    virtual void progress(int column) = 0;
    // Reading ended, and everything was read.
    virtual void read() = 0;
    // Called just before the tile at `tile_path` is written, and once it
    // is written.
    virtual void writing(const std::string& tile_path) = 0;
    virtual void tile_written(const std::string& tile_path) = 0;
    // The tile at `tile_path` is there already, and no_clobber keeps it.
    virtual void kept(const std::string& tile_path) = 0;
    // Called just before the tile's picture is drawn, and once it is
    // drawn.
    virtual void drawing(const std::string& picture_path) = 0;
    virtual void drawn(const PictureLegend& legend) = 0;
    // The file holds no elevations (a product's companion file, a side
    // file). This is not a failure. `text` says what the file is.
    virtual void passed_over(const std::string& text) = 0;
    // Something is wrong with the data or input of `name`, but the
    // conversion goes on.
    virtual void warning(const std::string& name, const std::string& text) = 0;
    // `name` (the input, a tile or a lock) failed; `text` says why.
    virtual void failure(const std::string& name, const std::string& text) = 0;
};

// Converts the elevation file at `path` ("-" for standard input). Writes
// one tile for each 1-degree cell the file covers, in the options'
// directory. Returns true if every tile was written. A file that is passed
// over counts as converted.
bool convert_file(const std::string& path, const ConvertOptions& options, ConvertEvents& events);

// The result of reading an input's stream to its end.
struct StreamRead {
    std::string failure;  // "" or why it was not read: a read's failure first, then a damage, then a refusal
    std::string warning;  // bytes after the compressed data were passed over
};

// The reading step for a DEM or an SRTM tile. (A GeoTIFF is read in place
// instead.) Reads the opened `input`'s elevations into `cells` and
// `bounds`. Then reads any compressed data to its end (finish_input).
// Closes the input.
StreamRead read_stream_input(ElevationInput& input, CellSink cells, TileBounds& bounds, const ProgressHook& hook);

}  // namespace demtile
