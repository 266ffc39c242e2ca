#include "tile/grid.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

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

namespace {

// The last grid and the last SRTM points freed, each kept for the next: a
// run of many files maps and faults in one of each, not one a file. What
// is kept is cleared when it is taken again.
ElevationGrid* kept_grid = nullptr;
SrtmPoints* kept_points = nullptr;

template <typename Block>
Block* take_kept(Block*& kept, std::size_t mapping) {
    if (Block* block = std::exchange(kept, nullptr); block != nullptr) {
        std::memset(static_cast<void*>(block), 0, sizeof *block);
        return block;
    }
    return static_cast<Block*>(large_page_block(mapping));
}

template <typename Block>
void keep(Block*& kept, Block* block, std::size_t mapping) {
    if (kept == nullptr) kept = block;
    else munmap(block, mapping);
}

}  // namespace

GridPointer make_grid() {
    ElevationGrid* grid = take_kept(kept_grid, GRID_MAPPING);
    if (grid == nullptr) return nullptr;
    grid->profile_step = 1;
    return GridPointer(grid);
}

void FreeGrid::operator()(ElevationGrid* grid) const { keep(kept_grid, grid, GRID_MAPPING); }

SrtmPointsPointer make_srtm_points() { return SrtmPointsPointer(take_kept(kept_points, POINTS_MAPPING)); }

void FreeSrtmPoints::operator()(SrtmPoints* points) const { keep(kept_points, points, POINTS_MAPPING); }

}  // namespace demtile
