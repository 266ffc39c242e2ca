#include "tile/grid.h"

#include <sys/mman.h>

namespace demtile {

namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

constexpr std::size_t large_pages(std::size_t bytes) { return (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE; }

constexpr std::size_t GRID_MAPPING = large_pages(sizeof(ElevationGrid));
constexpr std::size_t POINTS_MAPPING = large_pages(sizeof(SrtmPoints));

// Maps `mapping` bytes (whole large pages), aligned to a large page, and
// asks for large pages to back them. Returns null when memory is short.
// Fresh pages from the system come zeroed, so the contents need no
// clearing pass. The tile is written across the grid's profiles, one cell
// of each in turn. On aligned large pages, that walk needs no more than
// three address translations.
void* large_page_block(std::size_t mapping) {
    void* block = mmap(nullptr, mapping + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (aligned > start) munmap(block, aligned - start);
    if (std::uintptr_t end = start + mapping + LARGE_PAGE; end > aligned + mapping)
        munmap(reinterpret_cast<void*>(aligned + mapping), end - (aligned + mapping));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), mapping, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

GridPointer make_grid() {
    auto* grid = static_cast<ElevationGrid*>(large_page_block(GRID_MAPPING));
    if (grid == nullptr) return nullptr;
    grid->profile_step = 1;
    return GridPointer(grid);
}

void FreeGrid::operator()(ElevationGrid* grid) const { munmap(grid, GRID_MAPPING); }

SrtmPointsPointer make_srtm_points() {
    return SrtmPointsPointer(static_cast<SrtmPoints*>(large_page_block(POINTS_MAPPING)));
}

void FreeSrtmPoints::operator()(SrtmPoints* points) const { munmap(points, POINTS_MAPPING); }

}  // namespace demtile
