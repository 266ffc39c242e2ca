// One conversion: an elevation file in, its tiles (and pictures) out. Every
// kind of input (a DEM, an SRTM tile, a GeoTIFF) goes through the same
// steps: open, read its cells, write each tile. What happens is told to a
// ConvertEvents as it goes; nothing here prints.
#pragma once

#include <string>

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
};

// What a conversion tells as it goes. Names in messages are paths as given.
class ConvertEvents {
public:
    virtual ~ConvertEvents() = default;
    // A reading begins: the file's, or the next group of a GeoTIFF's cells.
    virtual void reading() = 0;
    // The reading's progress: the grid column (or row) about to be filled,
    // 1200 down to 0.
    virtual void progress(int column) = 0;
    // The reading ended with all read.
    virtual void read() = 0;
    // The tile at `tile_path` is about to be written, then is written.
    virtual void writing(const std::string& tile_path) = 0;
    virtual void tile_written(const std::string& tile_path) = 0;
    // Its picture is about to be drawn, then is drawn.
    virtual void drawing(const std::string& picture_path) = 0;
    virtual void drawn(const PictureLegend& legend) = 0;
    // The file is none of the elevation files (a product's companion, a
    // side file), and is no failure: `text` says what it is.
    virtual void passed_over(const std::string& text) = 0;
    // What is wrong with `name`'s data or input; the conversion goes on.
    virtual void warning(const std::string& name, const std::string& text) = 0;
    // What failed, of `name` (the input, a tile, a lock).
    virtual void failure(const std::string& name, const std::string& text) = 0;
};

// Converts the elevation file at `path` ("-": standard input) into the
// tile of each cell it gives, in the options' directory. Returns whether
// every tile was written (a file passed over counts as converted).
bool convert_file(const std::string& path, const ConvertOptions& options, ConvertEvents& events);

// What reading an input's stream to its end gave.
struct StreamRead {
    std::string failure;  // "" or why it was not read: a read's failure first, then a damage, then a refusal
    std::string warning;  // bytes after the compressed data were passed over
};

// The reading step of a DEM or an SRTM tile (a GeoTIFF is read in place):
// the opened `input`'s elevations into `cells` and `bounds`, then its
// compressed data to its end (finish_input). Closes the input.
StreamRead read_stream_input(ElevationInput& input, CellSink cells, TileBounds& bounds, const ProgressHook& hook);

}  // namespace demtile
