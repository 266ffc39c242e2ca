// The elevation grid: what the readers fill and the tile writer writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "tile/bounds.h"

namespace demtile {

constexpr int PROFILE_POINTS = 1201;  // profiles in a DEM, elevations in a profile
// The tile's rows, and columns: the grid's but for its north row and west
// column (row and column 1200).
constexpr int TILE_CELLS = 1200;
// A void, as the DEMs and the tile mark it.
constexpr std::int32_t TILE_VOID = -32767;
// A profile's cells in the grid, padded to whole 64-byte cache lines.
constexpr int PROFILE_STRIDE = 1216;

// The grid keeps each profile's elevations together, south to north, as
// they are read. Profile p of the file (p from 0, west to east) is column
// 1200 - p, so columns grow westward; its r-th elevation is row r.
struct ElevationGrid {
    alignas(64) std::int32_t profiles[PROFILE_POINTS][PROFILE_STRIDE];
    // The DEM's profiles stand this many columns apart: 1, or 2 or 3 where
    // the columns between repeat their nearest profile (see nearest_profile).
    int profile_step = 1;
};

// The one mapping between the file's profiles and the grid's columns.
constexpr int profile_column(int profile) { return PROFILE_POINTS - 1 - profile; }
constexpr int column_profile(int column) { return PROFILE_POINTS - 1 - column; }

// Alaska's 1-degree DEMs space profiles `step` times 3 arc-seconds apart
// (2 north of 50 degrees, 3 north of 70). Gives the profile nearest to
// 3-arc-second position `position`, both counted from the west. A tie goes
// to the eastern one.
constexpr int nearest_profile(int position, int step) { return (2 * position + step) / (2 * step); }
// Where that nearest profile stands: position `position` repeats its elevations.
constexpr int profile_position(int position, int step) { return nearest_profile(position, step) * step; }

inline std::int32_t& cell(ElevationGrid& grid, int row, int column) {
    return grid.profiles[column_profile(column)][row];
}
inline std::int32_t cell(const ElevationGrid& grid, int row, int column) {
    return grid.profiles[column_profile(column)][row];
}

// An SRTM tile's points, in the file's order and half the grid's memory.
// Row k is the k-th row from the north (an SRTM-1 tile keeps every third);
// point p is the p-th from the west. Grid row r is row 1200 - r and grid
// column c is point column_profile(c), so a tile row is a points row read
// from its east end.
struct SrtmPoints {
    std::int16_t rows[PROFILE_POINTS][PROFILE_POINTS];
};

inline std::int16_t& srtm_cell(SrtmPoints& points, int row, int column) {
    return points.rows[PROFILE_POINTS - 1 - row][column_profile(column)];
}
inline std::int16_t srtm_cell(const SrtmPoints& points, int row, int column) {
    return points.rows[PROFILE_POINTS - 1 - row][column_profile(column)];
}

// Where a reader puts a tile's cells: the grid, or SRTM points (a run
// without pictures uses these, in half the memory). Exactly one is set.
// A reader picks its path once a tile, never once a value.
struct CellSink {
    CellSink(ElevationGrid& into) : grid(&into) {}
    CellSink(SrtmPoints& into) : points(&into) {}
    ElevationGrid* grid = nullptr;
    SrtmPoints* points = nullptr;
};

// The same cells, to be read: what the tile writer writes from.
struct TileCells {
    TileCells(const ElevationGrid& from) : grid(&from) {}
    TileCells(const SrtmPoints& from) : points(&from) {}
    TileCells(const CellSink& sink) : grid(sink.grid), points(sink.points) {}
    const ElevationGrid* grid = nullptr;
    const SrtmPoints* points = nullptr;
};

// Receives the grid column (or row) about to be filled, 1200 down to 0.
using ProgressHook = std::function<void(int column)>;

struct FreeGrid {
    void operator()(ElevationGrid* grid) const;
};
using GridPointer = std::unique_ptr<ElevationGrid, FreeGrid>;

// A cleared grid in pages of its own (too large for the stack), profiles a
// column apart. Null when memory is short. The last grid freed is kept
// for the next one made, so that a run of many files maps one.
GridPointer make_grid();

struct FreeSrtmPoints {
    void operator()(SrtmPoints* points) const;
};
using SrtmPointsPointer = std::unique_ptr<SrtmPoints, FreeSrtmPoints>;

// Cleared points in pages of their own; null when memory is short. The
// last points freed are kept for the next, as a grid is.
SrtmPointsPointer make_srtm_points();

}  // namespace demtile
