#include "convert.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dem/profiles.h"
#include "gdal/gdal_input.h"
#include "geotiff/geotiff.h"
#include "picture/picture_png.h"
#include "picture/world_file.h"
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

// What saving one tile does: writes the tile, draws its picture under
// --preview, and reports both to the events.
class TilePairWriter final : public TileFilesWriter {
public:
    TilePairWriter(const ConvertOptions& options, const std::string& path, const TileBounds& bounds,
                   const TileCells& cells, ConvertEvents& events, const std::string& tile_name,
                   const std::string& tile_path, const std::string& picture_path, bool void_tile)
        : options_(options), path_(path), bounds_(bounds), cells_(cells), events_(events), tile_name_(tile_name),
          tile_path_(tile_path), picture_path_(picture_path), void_tile_(void_tile) {}

    int write_file(int descriptor) override { return write_tile(descriptor, bounds_, cells_); }
    bool draws_picture() const override { return options_.preview; }
    int write_picture(int descriptor) override {
        return demtile::write_picture(descriptor, *cells_.grid, *rule_, {path_, tile_name_});
    }
    int write_world_file(int descriptor) override {
        const std::string text = world_file_text(bounds_);
        return write_all(descriptor, text.data(), text.size());
    }
    void saved() override {
        events_.tile_written(tile_path_);
        if (void_tile_)
            events_.warning(path_, tile_name_ + " is void: none of its " + std::to_string(TILE_CELLS * TILE_CELLS) +
                                       " points has an elevation");
        if (!options_.preview) return;
        events_.drawing(picture_path_);
        rule_ = picture_rule(*cells_.grid, bounds_, options_.preview_range ? &*options_.preview_range : nullptr);
    }
    void waiting(const std::string& lock_name, int limit_ms) override {
        events_.failure(lock_name, "waiting for another process, which holds the lock of \"" + tile_path_ +
                                       "\" (at most " + std::to_string(limit_ms / 1000) + " s)");
    }
    // The picture's rule. It is set once the tile is in place and its
    // picture is drawn.
    const std::optional<PictureRule>& rule() const { return rule_; }

private:
    const ConvertOptions& options_;
    const std::string& path_;
    const TileBounds& bounds_;
    const TileCells& cells_;
    ConvertEvents& events_;
    const std::string& tile_name_;
    const std::string& tile_path_;
    const std::string& picture_path_;
    const bool void_tile_;
    std::optional<PictureRule> rule_;
};

// Writes one tile into the run's directory. If the run draws pictures, it
// also draws the tile's picture from the grid (such a run reads SRTM tiles
// into the grid too). The picture's text names the input, `path`, and its
// tile. A tile that is all voids is still written, with a warning, for
// every kind of input. A tile with only some voids gets no warning: the
// sea in a 3DEP tile, lakes and radar shadows are voids of the data.
// Returns whether everything was written.
bool write_tile_files(const ConvertOptions& options, const std::string& path, const TileBounds& bounds,
                      const TileCells& cells, ConvertEvents& events) {
    const std::string tile_name = tile_file_name(bounds);
    const std::string tile_path = output_path(options, tile_name);
    const std::string picture_path = output_path(options, picture_file_name(bounds));
    const std::string world_path = output_path(options, world_file_name(bounds));
    const bool void_tile = all_void(cells);
    // The tile and its picture are saved as a pair. Without --preview, an
    // older picture is removed when the tile is replaced.
    TilePairWriter writer{options, path, bounds, cells, events, tile_name, tile_path, picture_path, void_tile};
    FileWithPicture files;
    files.name = tile_path;
    files.picture_name = picture_path;
    files.world_name = world_path;
    files.keep_existing = options.no_clobber;
    // A tile to keep is told of before its writing begins; whether it is
    // kept is decided again under its lock, in the save.
    if (keeps_file_there(files, writer)) {
        events.kept(tile_path);
        return true;
    }
    events.writing(tile_path);
    const SaveFailure failure = save_with_picture(files, writer);
    if (failure.error != 0) {
        events.failure(failure.name, failure.text.empty() ? std::strerror(failure.error) : failure.text);
        return false;
    }
    if (failure.kept) {
        events.kept(tile_path);
        return true;
    }
    const std::optional<PictureRule>& rule = writer.rule();
    if (options.preview) events.drawn(rule->legend);
    return true;
}

// Reads a DEM's or an SRTM tile's cells from the stream, as the input's
// kind says.
std::string read_cells(common::ByteStream& reader, const ElevationInput& input, CellSink cells, TileBounds& bounds,
                       const ProgressHook& hook) {
    switch (input.kind) {
    case ElevationKind::dem:
        if (cells.grid == nullptr) return "a DEM is read into the grid, not into an SRTM tile's points";
        return read_dem(reader, *cells.grid, bounds, hook, input.outer_name.empty());
    case ElevationKind::srtm: {
        const std::string refused =
            read_srtm_tile(reader, input.inner_name, input.zip_name, input.size, cells, bounds, hook);
        // The file may have been taken as a tile only because its name
        // gives a corner. If its size is not a tile's, it is refused for
        // what its header says as a DEM.
        return refused.empty() || input.dem_refusal.empty() ? refused : input.dem_refusal;
    }
    case ElevationKind::geotiff: return "a GeoTIFF is read in place (read_cell_group), not as a stream";
    case ElevationKind::gdal: return "a raster of GDAL's is read in place (read_cell_group), not as a stream";
    }
    return "";
}

// An input is read in units, one reading each. A unit is the one cell of
// a DEM or an SRTM tile, or a group of a GeoTIFF's cells that lie side by
// side. A unit's cells are kept until the next unit is read.
struct InputUnits {
    std::size_t count = 1;
    GeoTiffConversion geotiff;
    GdalConversion gdal;     // a raster read through GDAL
    bool gdal_open = false;  // `gdal` holds the opened raster
    GridPointer grid;
    SrtmPointsPointer points;
    std::string end_warning;  // told after every unit's tiles
};

// A cell of a unit after reading: its tile's bounds and points, or why its
// tile is not written.
struct UnitCell {
    TileBounds bounds;
    TileCells cells;
    std::string failed;
};

struct UnitRead {
    std::string failure;                // the reading failed, and the conversion with it
    std::vector<std::string> warnings;  // told once it is read, before its tiles
    std::vector<UnitCell> cells;
    std::string after;                  // told after its tiles, where all were written
};

// Opens `path` through GDAL as the input's units. `opened` says whether
// GDAL took the file: where it did, a refusal is of what the raster holds.
std::string open_through_gdal(const std::string& path, const ConvertOptions& options, InputUnits& units, bool& opened) {
    std::string refused = open_gdal_conversion(path, units.gdal, opened, options.cells, options.average);
    units.gdal_open = opened && refused.empty();
    if (refused.empty()) units.count = gdal_units(units.gdal);
    return refused;
}

// Opens the input's units. For a GeoTIFF, these are its cells and their
// groups. Otherwise it is the grid the stream is read into, or, for an
// SRTM tile in a run without pictures, the tile's points (half the grid's
// size). Returns "" or why the input cannot be opened.
std::string open_units(const std::string& path, ElevationInput& input, const ConvertOptions& options,
                       InputUnits& units) {
    if (input.kind == ElevationKind::gdal) {
        if (units.gdal_open) return "";  // opened where GDAL was tried first
        bool opened = false;
        return open_through_gdal(path, options, units, opened);
    }
    if (input.kind == ElevationKind::geotiff) {
        std::string refused = open_geotiff_conversion(path == "-" ? "" : path, input.raster, units.geotiff, options.cells);
        units.geotiff.points_for_tiles = !options.preview;
        // A plain GeoTIFF in another coordinate system (a UTM tile) is
        // GDAL's, which transforms each point into it.
        if (!refused.empty() && units.geotiff.raster.another_system && input.container == Container::plain &&
            path != "-" && options.reader == ConvertOptions::Reader::automatic) {
            bool opened = false;
            std::string through_gdal = open_through_gdal(path, options, units, opened);
            if (opened) {
                input.kind = ElevationKind::gdal;
                return through_gdal;
            }
        }
        units.count = units.geotiff.groups.size();
        units.end_warning = input.warning;
        return refused;
    }
    if (input.kind == ElevationKind::srtm && !options.preview)
        units.points = make_srtm_points();
    else
        units.grid = make_grid();
    if (units.grid == nullptr && units.points == nullptr) return std::strerror(ENOMEM);
    return "";
}

// Reads the unit `unit`. A GeoTIFF group's warnings (points left void)
// come after its reading. The first group also carries the warnings from
// opening the file.
UnitRead read_unit(ElevationInput& input, InputUnits& units, std::size_t unit, const ProgressHook& hook) {
    UnitRead read;
    if (input.kind == ElevationKind::geotiff || input.kind == ElevationKind::gdal) {
        GroupRead group = input.kind == ElevationKind::gdal ? read_gdal_unit(units.gdal, unit, hook)
                                                            : read_cell_group(units.geotiff, unit, hook);
        read.failure = std::move(group.refused);
        read.warnings = std::move(group.warnings);
        if (unit == 0)
            read.warnings.insert(read.warnings.begin(), units.geotiff.warnings.begin(), units.geotiff.warnings.end());
        for (const CellRead& cell : group.cells)
            read.cells.push_back(
                {cell.bounds, cell.points != nullptr ? TileCells(*cell.points) : TileCells(*cell.grid), cell.failed});
        return read;
    }
    const CellSink cells = units.points != nullptr ? CellSink(*units.points) : CellSink(*units.grid);
    TileBounds bounds;
    StreamRead stream = read_stream_input(input, cells, bounds, hook);
    read.failure = std::move(stream.failure);
    read.cells.push_back({bounds, cells, ""});
    read.after = std::move(stream.warning);
    return read;
}

// One loop for every kind of input: read a unit, then write its tiles. A
// tile that cannot be written, or a cell that could not be read, is
// reported, and the other cells' tiles are still written, just as the
// next file is still converted after one that fails.
bool convert_input(const std::string& path, ElevationInput& input, const ConvertOptions& options,
                   ConvertEvents& events, InputUnits& units) {
    if (const std::string refused = open_units(path, input, options, units); !refused.empty()) {
        events.failure(path, refused);
        return false;
    }
    const char* const OUTSIDE = "none of its cells lies within the cells asked for (--cells, --bounds)";
    if (units.count == 0) {
        events.passed_over(OUTSIDE);
        return true;
    }
    bool written = true;
    std::size_t within = 0;  // cells within the cells asked for
    for (std::size_t unit = 0; unit < units.count; ++unit) {
        if (unit > 0) events.reading();
        const UnitRead read = read_unit(input, units, unit, [&](int column) { events.progress(column); });
        if (!read.failure.empty()) {
            events.failure(path, read.failure);
            return false;
        }
        // Report the reading as finished if the unit's first cell was read.
        // A cell that failed is reported below instead.
        if (read.cells.front().failed.empty()) events.read();
        for (const std::string& text : read.warnings) events.warning(path, text);
        bool unit_written = true;
        for (const UnitCell& cell : read.cells) {
            // A DEM's or an SRTM tile's cell is known once it is read.
            const TileCell place{static_cast<int>(std::lround(cell.bounds.min_north)),
                                 static_cast<int>(std::lround(-cell.bounds.max_west))};
            if (!options.cells.holds(place)) continue;
            ++within;
            if (!cell.failed.empty()) {
                events.failure(path, tile_file_name(cell.bounds) + " is not written: " + cell.failed);
                unit_written = false;
            } else if (!write_tile_files(options, path, cell.bounds, cell.cells, events)) {
                unit_written = false;
            }
        }
        if (unit_written && !read.after.empty()) events.warning(path, read.after);
        written = written && unit_written;
    }
    if (!units.end_warning.empty()) events.warning(path, units.end_warning);
    if (within == 0) events.passed_over(OUTSIDE);
    return written;
}

}  // namespace

StreamRead read_stream_input(ElevationInput& input, CellSink cells, TileBounds& bounds, const ProgressHook& hook) {
    common::ByteStream reader;
    open_stream(reader, input.source, common::LimitRule::hide_past);
    const std::string refused = read_cells(reader, input, cells, bounds, hook);
    const InputEnd end = finish_input(input, !refused.empty());
    input.state.reset();  // closes the input
    StreamRead read;
    // A read failure is reported before any fault in what was read. And a
    // damaged compressed file is reported before any other fault it led
    // to, since it explains them.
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
    InputUnits units;
    // A path of GDAL's virtual file systems (/vsicurl/https://...), named
    // on the command line, is GDAL's to open.
    const bool virtual_path = path.rfind("/vsi", 0) == 0 && options.reader != ConvertOptions::Reader::native;
    if (options.reader == ConvertOptions::Reader::gdal || virtual_path) {
        // Every file through GDAL, by its name.
        if (path == "-") {
            events.failure(path, "GDAL reads files by their names, not standard input: give the file's name");
            return false;
        }
        input.kind = ElevationKind::gdal;
        events.reading();
        return convert_input(path, input, options, events, units);
    }
    if (std::string refused = open_elevation_input(path, input); !refused.empty()) {
        events.failure(path, refused);
        return false;
    }
    // A product's companion or a side file given along with the elevation
    // files (dems/*) is not a failure. It is named and passed over.
    if (!input.passed_over.empty()) {
        events.passed_over(input.passed_over);
        return true;
    }
    if (input.kind == ElevationKind::gdal && options.reader == ConvertOptions::Reader::native) {
        events.failure(path, "a raster that only GDAL reads, and --reader=native leaves GDAL out");
        return false;
    }
    // A file no native reader claims is GDAL's where GDAL opens it; where
    // GDAL does not, the DEM reader says what is wrong with it.
    if (input.gdal_first && options.reader == ConvertOptions::Reader::automatic) {
        bool opened = false;
        const std::string refused = open_through_gdal(path, options, units, opened);
        if (opened && !refused.empty()) {
            events.failure(path, refused);
            return false;
        }
        if (opened) input.kind = ElevationKind::gdal;
    }
    events.reading();
    return convert_input(path, input, options, events, units);
}

}  // namespace demtile
