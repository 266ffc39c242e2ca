#include "convert.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dem/profiles.h"
#include "geotiff/geotiff.h"
#include "picture/picture_png.h"
#include "srtm/srtm.h"
#include "tile/bounds.h"
#include "tile/safe_file.h"
#include "tile/tile_file.h"

namespace demtile {

namespace {

// The path of the file `name` in the run's directory.
std::string output_path(const ConvertOptions& options, const std::string& name) {
    if (options.directory.empty()) return name;
    if (options.directory.back() == '/') return options.directory + name;
    return options.directory + "/" + name;
}

// Writes one tile into the run's directory, and its picture where the run
// draws them (from the grid: a run that draws reads SRTM tiles into it);
// the picture names the input, `path`, and its tile. A tile of voids alone
// is written, and a warning says so, whatever the input (a tile with some
// points void is not warned of: the sea of a 3DEP tile, lakes and radar
// shadows are voids of the data). Returns whether all was written.
bool write_tile_files(const ConvertOptions& options, const std::string& path, const TileBounds& bounds,
                      const TileCells& cells, ConvertEvents& events) {
    const std::string tile_name = tile_file_name(bounds);
    const std::string tile_path = output_path(options, tile_name);
    const std::string picture_path = output_path(options, picture_file_name(bounds));
    const bool void_tile = all_void(cells);
    events.writing(tile_path);
    // The tile and its picture as a pair: without --preview, an older
    // picture goes as the tile is replaced.
    std::optional<PictureRule> rule;
    FileWithPicture files;
    files.name = tile_path;
    files.write = [&](int descriptor) { return write_tile(descriptor, bounds, cells); };
    files.picture_name = picture_path;
    if (options.preview)
        files.write_picture = [&](int descriptor) {
            return write_picture(descriptor, *cells.grid, *rule, {path, tile_name});
        };
    files.lock_wait.waiting = [&](const std::string& lock_name, int limit_ms) {
        events.failure(lock_name, "waiting for another process, which holds the lock of \"" + tile_path +
                                      "\" (at most " + std::to_string(limit_ms / 1000) + " s)");
    };
    files.saved = [&] {
        events.tile_written(tile_path);
        if (void_tile)
            events.warning(path, tile_name + " is void: none of its " + std::to_string(TILE_CELLS * TILE_CELLS) +
                                     " points has an elevation");
        if (!options.preview) return;
        events.drawing(picture_path);
        rule = picture_rule(*cells.grid, bounds);
    };
    if (const SaveFailure failure = save_with_picture(files); failure.error != 0) {
        events.failure(failure.name, failure.text.empty() ? std::strerror(failure.error) : failure.text);
        return false;
    }
    if (options.preview) events.drawn(rule->legend);
    return true;
}

// A GeoTIFF's cells are read a few side by side at a time, each group a
// reading of its own, then each cell's tile written. The warnings of a
// group (points left void; the opening's with the first) follow its
// reading. A tile that cannot be written, or a cell that could not be
// read, is reported, and the other cells' tiles follow.
bool convert_geotiff_input(const std::string& path, const ElevationInput& input, const ConvertOptions& options,
                           ConvertEvents& events) {
    GeoTiffConversion conversion;
    if (const std::string refused = open_geotiff_conversion(path == "-" ? "" : path, input.raster, conversion);
        !refused.empty()) {
        events.failure(path, refused);
        return false;
    }
    bool written = true;
    for (std::size_t group = 0; group < conversion.groups.size(); ++group) {
        if (group > 0) events.reading();
        GroupRead read = read_cell_group(conversion, group, [&](int column) { events.progress(column); });
        if (!read.refused.empty()) {
            events.failure(path, read.refused);
            return false;
        }
        std::vector<std::string> warnings = std::move(read.warnings);
        if (group == 0) warnings.insert(warnings.begin(), conversion.warnings.begin(), conversion.warnings.end());
        // The reading ends at its first cell: all read where that cell was.
        if (read.cells.front().failed.empty()) events.read();
        for (const std::string& text : warnings) events.warning(path, text);
        for (const CellRead& cell : read.cells) {
            if (!cell.failed.empty()) {
                events.failure(path, tile_file_name(cell.bounds) + " is not written: " + cell.failed);
                written = false;
            } else if (!write_tile_files(options, path, cell.bounds, *cell.grid, events)) {
                written = false;
            }
        }
    }
    if (!input.warning.empty()) events.warning(path, input.warning);
    return written;
}

// A DEM's or an SRTM tile's cells, from the stream, by the input's kind.
std::string read_cells(common::ByteStream& reader, const ElevationInput& input, CellSink cells, TileBounds& bounds,
                       const ProgressHook& hook) {
    switch (input.kind) {
    case ElevationKind::dem:
        if (cells.grid == nullptr) return "a DEM is read into the grid, not into an SRTM tile's points";
        return read_dem(reader, *cells.grid, bounds, hook, input.outer_name.empty());
    case ElevationKind::srtm: {
        const std::string refused =
            read_srtm_tile(reader, input.inner_name, input.zip_name, input.size, cells, bounds, hook);
        // Taken for a tile by its name's corner alone: of another size, it
        // is what its header says.
        return refused.empty() || input.dem_refusal.empty() ? refused : input.dem_refusal;
    }
    case ElevationKind::geotiff: return "a GeoTIFF is read in place (read_cell_group), not as a stream";
    }
    return "";
}

// A DEM or an SRTM tile: its one tile. An SRTM tile of a run without
// pictures is read as its rows of points, half the grid's size.
bool convert_stream_input(const std::string& path, ElevationInput& input, const ConvertOptions& options,
                          ConvertEvents& events) {
    GridPointer grid;
    SrtmPointsPointer points;
    const bool as_points = input.kind == ElevationKind::srtm && !options.preview;
    if (as_points)
        points = make_srtm_points();
    else
        grid = make_grid();
    if (grid == nullptr && points == nullptr) {
        events.failure(path, std::strerror(ENOMEM));
        return false;
    }
    const CellSink cells = as_points ? CellSink(*points) : CellSink(*grid);
    TileBounds bounds;
    const StreamRead read = read_stream_input(input, cells, bounds, [&](int column) { events.progress(column); });
    if (!read.failure.empty()) {
        events.failure(path, read.failure);
        return false;
    }
    events.read();
    if (!write_tile_files(options, path, bounds, cells, events)) return false;
    if (!read.warning.empty()) events.warning(path, read.warning);
    return true;
}

}  // namespace

StreamRead read_stream_input(ElevationInput& input, CellSink cells, TileBounds& bounds, const ProgressHook& hook) {
    common::ByteStream reader;
    open_stream(reader, input.source, common::LimitRule::hide_past);
    const std::string refused = read_cells(reader, input, cells, bounds, hook);
    const InputEnd end = finish_input(input, !refused.empty());
    input.state.reset();  // closes the input
    StreamRead read;
    // A failure to read says why before what was read of it, and a damaged
    // compressed file explains any other fault it led to.
    for (const std::string* failure : {&std::as_const(reader.failure.text), &end.failure, &refused}) {
        if (failure->empty()) continue;
        read.failure = *failure;
        return read;
    }
    read.warning = end.warning;
    return read;
}

bool convert_file(const std::string& path, const ConvertOptions& options, ConvertEvents& events) {
    ElevationInput input;
    if (std::string refused = open_elevation_input(path, input); !refused.empty()) {
        events.failure(path, refused);
        return false;
    }
    // A product's companion or a side file given with the elevation files
    // (dems/*) is no failure: it is named and passed over.
    if (!input.passed_over.empty()) {
        events.passed_over(input.passed_over);
        return true;
    }
    events.reading();
    if (input.kind == ElevationKind::geotiff) return convert_geotiff_input(path, input, options, events);
    return convert_stream_input(path, input, options, events);
}

}  // namespace demtile
