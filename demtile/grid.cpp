#include "grid.h"

#include <sys/mman.h>

namespace demtile {

namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
// The grid's mapping: whole large pages.
constexpr std::size_t GRID_MAPPING = (sizeof(ElevationGrid) + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;

}  // namespace

GridPointer make_grid() {
    // Fresh pages from the system come zeroed, so the grid needs no clearing
    // pass. The tile is written across the profiles, a cell of each in
    // turn: on large pages, aligned to their size, that stays within three
    // address translations.
    void* block = mmap(nullptr, GRID_MAPPING + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (aligned > start) munmap(block, aligned - start);
    if (std::uintptr_t end = start + GRID_MAPPING + LARGE_PAGE; end > aligned + GRID_MAPPING)
        munmap(reinterpret_cast<void*>(aligned + GRID_MAPPING), end - (aligned + GRID_MAPPING));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), GRID_MAPPING, MADV_HUGEPAGE);
#endif
    auto* grid = reinterpret_cast<ElevationGrid*>(aligned);
    grid->profile_step = 1;
    return GridPointer(grid);
}

void FreeGrid::operator()(ElevationGrid* grid) const { munmap(grid, GRID_MAPPING); }

constexpr std::size_t POINTS_MAPPING = (sizeof(SrtmPoints) + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;

SrtmPointsPointer make_srtm_points() {
    void* block = mmap(nullptr, POINTS_MAPPING + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (aligned > start) munmap(block, aligned - start);
    if (std::uintptr_t end = start + POINTS_MAPPING + LARGE_PAGE; end > aligned + POINTS_MAPPING)
        munmap(reinterpret_cast<void*>(aligned + POINTS_MAPPING), end - (aligned + POINTS_MAPPING));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), POINTS_MAPPING, MADV_HUGEPAGE);
#endif
    return SrtmPointsPointer(reinterpret_cast<SrtmPoints*>(aligned));
}

void FreeSrtmPoints::operator()(SrtmPoints* points) const { munmap(points, POINTS_MAPPING); }

}  // namespace demtile
