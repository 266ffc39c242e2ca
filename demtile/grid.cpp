#include "grid.h"

#include <sys/mman.h>

namespace demtile {

namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t whole_large_pages(std::size_t bytes) { return (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE; }

}  // namespace

void* map_large_pages(std::size_t bytes) {
    // Fresh pages from the system come zeroed. The mapping is trimmed to
    // whole large pages aligned to their size, so that the system can back
    // it with them: a fault and a translation for each 2 MiB rather than
    // for each 4 KiB.
    const std::size_t size = whole_large_pages(bytes);
    void* block = mmap(nullptr, size + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (aligned > start) munmap(block, aligned - start);
    if (std::uintptr_t end = start + size + LARGE_PAGE; end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void unmap_large_pages(void* block, std::size_t bytes) {
    if (block != nullptr) munmap(block, whole_large_pages(bytes));
}

GridPointer make_grid() {
    // The grid needs no clearing pass. The tile is written across the
    // profiles, a cell of each in turn: on large pages that stays within
    // three address translations.
    return GridPointer(static_cast<ElevationGrid*>(map_large_pages(sizeof(ElevationGrid))));
}

void FreeGrid::operator()(ElevationGrid* grid) const { unmap_large_pages(grid, sizeof(ElevationGrid)); }

}  // namespace demtile
