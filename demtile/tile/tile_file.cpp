#include "tile/tile_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace demtile {

namespace {

// The four bound lines, each "%.0f\n", in this order: max_west,
// min_north, min_west, max_north.
std::string bound_lines(const TileBounds& b) {
    std::string lines;
    for (double bound : {printed_longitude(b.max_west), printed_latitude(b.min_north), printed_longitude(b.min_west),
                         printed_latitude(b.max_north)}) {
        char line[400];
        std::snprintf(line, sizeof line, "%.0f\n", bound);
        lines += line;
    }
    return lines;
}

}  // namespace

std::string tile_text(const TileBounds& bounds, const ElevationGrid& grid) {
    std::string text = bound_lines(bounds);
    for (int row = 0; row < TILE_CELLS; ++row)
        for (int column = 0; column < TILE_CELLS; ++column) {
            char line[16];
            std::snprintf(line, sizeof line, "%d\n", cell(grid, row, column));
            text += line;
        }
    return text;
}

// ---- The fast writer -------------------------------------------------------
//
// The grid keeps each profile (a tile column) in one piece, so the tile is
// written one band of rows at a time. A band's cells of each column lie
// together in one cache line of the grid. They are turned into the band's
// rows, which are then formatted from a table of the lines "-9999" to
// "9999", and written.

namespace {

// The lines "-9999\n" to "9999\n", eight bytes a slot, with the line's
// length in the slot's last byte. Nearly every elevation is in this
// table.
constexpr int SMALL_LIMIT = 10000;
struct SmallLines {
    std::uint64_t slots[2 * SMALL_LIMIT - 1];  // -9999 first; the first character in the lowest byte
};

constexpr SmallLines make_small_lines() {
    SmallLines lines{};
    for (int value = 1 - SMALL_LIMIT; value < SMALL_LIMIT; ++value) {
        char text[8] = {};
        int count = 0;
        for (int rest = value < 0 ? -value : value; count == 0 || rest > 0; rest /= 10)
            text[count++] = static_cast<char>('0' + rest % 10);
        if (value < 0) text[count++] = '-';
        std::uint64_t slot = 0;
        for (int i = 0; i < count; ++i) slot |= std::uint64_t{static_cast<unsigned char>(text[count - 1 - i])} << (8 * i);
        slot |= std::uint64_t{'\n'} << (8 * count);
        slot |= std::uint64_t(count + 1) << 56;
        lines.slots[value + SMALL_LIMIT - 1] = slot;
    }
    return lines;
}

constexpr SmallLines SMALL_LINES = make_small_lines();

// Writes `value` as "%d\n" at `out`, which needs room for 16 bytes.
// Returns the end of the line.
inline char* put_cell_line(char* out, std::int32_t value) {
    if (const std::uint32_t slot_index = static_cast<std::uint32_t>(value) + (SMALL_LIMIT - 1);
        slot_index < 2 * SMALL_LIMIT - 1) {
        const std::uint64_t slot = SMALL_LINES.slots[slot_index];
        std::memcpy(out, &slot, 8);  // the length byte lands past the line
        return out + (slot >> 56);
    }
    out = std::to_chars(out, out + 11, value).ptr;
    *out++ = '\n';
    return out;
}

// The cells in a group. If all of a group's lines are in the table (as
// nearly all are), they are taken from it with no test for each cell.
constexpr std::size_t GROUP = 16;

// Whether each of the GROUP cells at `cells` has its line in the table.
bool group_in_table(const std::int32_t* cells) {
    std::uint32_t outside = 0;
#if defined(__SSE2__)
    // Four at a time. SSE2 compares signed values, so the slot index is
    // offset by 2^31, which makes a signed compare with the last index
    // work as an unsigned one.
    const __m128i bias = _mm_set1_epi32(static_cast<int>((SMALL_LIMIT - 1) ^ 0x80000000u));
    const __m128i last = _mm_set1_epi32(static_cast<int>((2 * SMALL_LIMIT - 2) ^ 0x80000000u));
    __m128i beyond = _mm_setzero_si128();
    for (std::size_t i = 0; i < GROUP; i += 4) {
        const __m128i index = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i)), bias);
        beyond = _mm_or_si128(beyond, _mm_cmpgt_epi32(index, last));
    }
    outside = static_cast<std::uint32_t>(_mm_movemask_epi8(beyond));
#else
    for (std::size_t i = 0; i < GROUP; ++i)
        outside |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(cells[i]) + (SMALL_LIMIT - 1) >= 2 * SMALL_LIMIT - 1);
#endif
    return outside == 0;
}

#if X86_INTRINSICS
[[gnu::target(COMMON_AVX2)]] bool group_in_table_avx2(const std::int32_t* cells) {
    const __m256i bias = _mm256_set1_epi32(SMALL_LIMIT - 1);
    const __m256i last = _mm256_set1_epi32(2 * SMALL_LIMIT - 2);
    const __m256i first = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells)), bias);
    const __m256i second = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 8)), bias);
    // An index is within the table if it is its own minimum with the last
    // index.
    const __m256i within = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(first, last), first),
                                            _mm256_cmpeq_epi32(_mm256_min_epu32(second, last), second));
    return _mm256_movemask_epi8(within) == -1;
}

[[gnu::target(COMMON_AVX512)]] bool group_in_table_avx512(const std::int32_t* cells) {
    const __m512i index = _mm512_add_epi32(_mm512_loadu_si512(cells), _mm512_set1_epi32(SMALL_LIMIT - 1));
    return _mm512_cmpgt_epu32_mask(index, _mm512_set1_epi32(2 * SMALL_LIMIT - 2)) == 0;
}
#endif

// Whether each of the GROUP points at `points` has its line in the table.
// A point's slot index, wrapped to 16 bits, is within the table if
// subtracting the last index with saturation leaves 0.
bool points_in_table(const std::int16_t* points) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi16(SMALL_LIMIT - 1);
    const __m128i last = _mm_set1_epi16(2 * SMALL_LIMIT - 2);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(points));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(points + 8));
    const __m128i beyond = _mm_or_si128(_mm_subs_epu16(_mm_add_epi16(first, bias), last),
                                        _mm_subs_epu16(_mm_add_epi16(second, bias), last));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint32_t outside = 0;
    for (std::size_t i = 0; i < GROUP; ++i)
        outside |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(points[i] + (SMALL_LIMIT - 1)) >= 2 * SMALL_LIMIT - 1);
    return outside == 0;
#endif
}

#if X86_INTRINSICS
[[gnu::target(COMMON_AVX2)]] bool points_in_table_avx2(const std::int16_t* points) {
    const __m256i index = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(points)),
                                           _mm256_set1_epi16(SMALL_LIMIT - 1));
    const __m256i beyond = _mm256_subs_epu16(index, _mm256_set1_epi16(2 * SMALL_LIMIT - 2));
    return _mm256_testz_si256(beyond, beyond) != 0;
}
#endif

// Writes the lines of a group whose cells all have their lines in the
// table: cells[0], cells[direction], cells[2 * direction], and so on.
template <int direction, typename Cell>
inline char* put_group_lines(char* out, const Cell* cells) {
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(GROUP); ++i) {
        const std::uint64_t slot = SMALL_LINES.slots[static_cast<std::uint32_t>(cells[direction * i]) + (SMALL_LIMIT - 1)];
        std::memcpy(out, &slot, 8);
        out += slot >> 56;
    }
    return out;
}

// Writes the lines of the `count` cells at `cells`, from the first
// forward (`direction` 1) or from the last backward (-1).
template <int direction, typename Cell, bool (*in_table)(const Cell*)>
char* lines_with(const Cell* cells, std::size_t count, char* out) {
    auto place = [count](std::size_t line) { return direction > 0 ? line : count - 1 - line; };
    std::size_t i = 0;
    for (; i + GROUP <= count; i += GROUP) {
        if (in_table(cells + (direction > 0 ? i : count - i - GROUP))) {
            out = put_group_lines<direction>(out, cells + place(i));
        } else {
            for (std::size_t j = i; j < i + GROUP; ++j) out = put_cell_line(out, cells[place(j)]);
        }
    }
    for (; i < count; ++i) out = put_cell_line(out, cells[place(i)]);
    return out;
}

char* cell_lines_baseline(const std::int32_t* cells, std::size_t count, char* out) {
    return lines_with<1, std::int32_t, group_in_table>(cells, count, out);
}

char* point_lines_baseline(const std::int16_t* points, std::size_t count, char* out) {
    return lines_with<-1, std::int16_t, points_in_table>(points, count, out);
}

#if X86_INTRINSICS
[[gnu::target(COMMON_AVX2), gnu::flatten]] char* cell_lines_avx2(const std::int32_t* cells, std::size_t count,
                                                                  char* out) {
    return lines_with<1, std::int32_t, group_in_table_avx2>(cells, count, out);
}

[[gnu::target(COMMON_AVX512), gnu::flatten]] char* cell_lines_avx512(const std::int32_t* cells, std::size_t count,
                                                                      char* out) {
    return lines_with<1, std::int32_t, group_in_table_avx512>(cells, count, out);
}

// AVX-512 uses the AVX2 path here: both test sixteen points at once.
[[gnu::target(COMMON_AVX2), gnu::flatten]] char* point_lines_avx2(const std::int16_t* points, std::size_t count,
                                                                   char* out) {
    return lines_with<-1, std::int16_t, points_in_table_avx2>(points, count, out);
}
#endif

}  // namespace

char* cell_lines(const std::int32_t* cells, std::size_t count, char* out, Instructions instructions) {
#if X86_INTRINSICS
    switch (instructions) {
    case Instructions::avx512: return cell_lines_avx512(cells, count, out);
    case Instructions::avx2: return cell_lines_avx2(cells, count, out);
    case Instructions::baseline: break;
    }
#else
    (void)instructions;
#endif
    return cell_lines_baseline(cells, count, out);
}

char* reversed_point_lines(const std::int16_t* points, std::size_t count, char* out, Instructions instructions) {
#if X86_INTRINSICS
    if (instructions != Instructions::baseline) return point_lines_avx2(points, count, out);
#else
    (void)instructions;
#endif
    return point_lines_baseline(points, count, out);
}

namespace {

constexpr int BAND_ROWS = 16;
static_assert(TILE_CELLS % BAND_ROWS == 0 && TILE_CELLS % GROUP == 0 && TILE_CELLS % 8 == 0 && BAND_ROWS % 8 == 0);
// Room for a row's text: every line at its longest ("-2147483648\n"),
// plus slack for put_cell_line. The text is written a chunk at a time,
// once a row has taken it past a chunk.
constexpr std::size_t ROW_TEXT_SIZE = TILE_CELLS * 12 + 16;

// A column's cells from `row` upward, as the grid keeps them.
inline const std::int32_t* column_cells(const ElevationGrid& grid, int row, int column) {
    return &grid.profiles[column_profile(column)][row];
}

// copy_band copies rows `first_row` to `first_row` + BAND_ROWS - 1 of the
// tile into `band`, one row after another. Each column's cells are one
// cache line of a profile. The profiles lie more than a page apart, and
// the processor does not prefetch across pages by itself. So the line
// AHEAD columns further on is prefetched while this one is copied. The
// columns' cells are turned into the band's rows in registers. Each row
// then takes a whole register of cells at once, rather than one cell of
// each column in turn. This saves a tenth to a quarter of the writer's
// time. The tests check the writer with each instruction set against
// tile_text.
constexpr int AHEAD = 16;

// Four columns at a time with SSE2, in 4 x 4 blocks. Without SSE2, one
// cell at a time.
void copy_band_baseline(const ElevationGrid& grid, int first_row, std::int32_t* band) {
#if defined(__SSE2__)
    for (int column = 0; column < TILE_CELLS; column += 4) {
        for (int j = 0; j < 4; ++j)
            if (column + j + AHEAD < TILE_CELLS) __builtin_prefetch(column_cells(grid, first_row, column + j + AHEAD));
        for (int quarter = 0; quarter < BAND_ROWS / 4; ++quarter) {
            __m128i r[4];
            for (int j = 0; j < 4; ++j)
                r[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(column_cells(grid, first_row, column + j) + 4 * quarter));
            const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
            const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
            const __m128i rows[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                                     _mm_unpackhi_epi64(t2, t3)};
            for (int k = 0; k < 4; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(band + static_cast<std::size_t>(4 * quarter + k) * TILE_CELLS + column),
                                 rows[k]);
        }
    }
#else
    for (int column = 0; column < TILE_CELLS; ++column) {
        if (column + AHEAD < TILE_CELLS) __builtin_prefetch(column_cells(grid, first_row, column + AHEAD));
        const std::int32_t* cells = column_cells(grid, first_row, column);
        for (std::size_t k = 0; k < BAND_ROWS; ++k) band[k * TILE_CELLS + static_cast<std::size_t>(column)] = cells[k];
    }
#endif
}

#if X86_INTRINSICS
// Eight columns at a time with AVX2 (and AVX-512), in 8 x 8 blocks.
[[gnu::target(COMMON_AVX2)]] void copy_band_avx2(const ElevationGrid& grid, int first_row, std::int32_t* band) {
    for (int column = 0; column < TILE_CELLS; column += 8) {
        for (int j = 0; j < 8; ++j)
            if (column + j + AHEAD < TILE_CELLS) __builtin_prefetch(column_cells(grid, first_row, column + j + AHEAD));
        for (int half = 0; half < BAND_ROWS / 8; ++half) {
            __m256i r[8];
            for (int j = 0; j < 8; ++j)
                r[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(column_cells(grid, first_row, column + j) + 8 * half));
            const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
            const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
            const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
            const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
            const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
            const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
            const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
            const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
            const __m256i rows[8] = {_mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
                                     _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
                                     _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
                                     _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
            for (int k = 0; k < 8; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(band + static_cast<std::size_t>(8 * half + k) * TILE_CELLS + column),
                                    rows[k]);
        }
    }
}
#endif

void copy_band(const ElevationGrid& grid, int first_row, std::int32_t* band, Instructions instructions) {
#if X86_INTRINSICS
    if (instructions != Instructions::baseline) return copy_band_avx2(grid, first_row, band);
#else
    (void)instructions;
#endif
    copy_band_baseline(grid, first_row, band);
}

// The tile is written WRITE_CHUNK bytes at a time, at offsets that are
// multiples of it, from one buffer. The buffer's pages are faulted in
// once, when it is made. Why this size:
// - writes of a power-of-two number of whole pages cost the system least
//   per byte. Writing a band's text (about 70 KB, not whole pages) costs
//   half as much again;
// - a 128 KiB chunk stays in the processor's second-level cache from its
//   formatting until the system copies it, along with the band's cells
//   and the grid's lines. A 1 MiB chunk made the conversion a twentieth
//   slower and used 0.9 MiB more memory.
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 17;

// Room for `cells` cells (a band's rows), then for the text: one chunk,
// plus room for a row's text past it.
struct WriteBuffer {
    std::size_t size = 0;
    void* block = MAP_FAILED;
    std::int32_t* cells = nullptr;
    char* text = nullptr;
    explicit WriteBuffer(std::size_t cell_count) : size(cell_count * sizeof(std::int32_t) + WRITE_CHUNK + ROW_TEXT_SIZE) {
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED) return;
        cells = static_cast<std::int32_t*>(block);
        text = reinterpret_cast<char*>(cells + cell_count);
    }
    ~WriteBuffer() {
        if (block != MAP_FAILED) munmap(block, size);
    }
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;
};

// Writes the bounds, then rows 0 to 1199 of the tile. Each row is written
// by `row_lines(row, out)` at `out`, which has room for ROW_TEXT_SIZE
// bytes. It returns the row's end.
template <typename RowLines>
int write_rows(int descriptor, const TileBounds& bounds, WriteBuffer& buffer, RowLines row_lines) {
    if (buffer.block == MAP_FAILED) return ENOMEM;
    char* const text = buffer.text;
    char* out = text;
    const std::string bounds_text = bound_lines(bounds);
    if (bounds_text.size() <= ROW_TEXT_SIZE) {
        out = std::copy(bounds_text.begin(), bounds_text.end(), out);
    } else if (int error = write_all(descriptor, bounds_text.data(), bounds_text.size()); error != 0) {
        return error;  // bounds of hundreds of digits
    }
    for (int row = 0; row < TILE_CELLS; ++row) {
        out = row_lines(row, out);
        if (out - text >= static_cast<std::ptrdiff_t>(WRITE_CHUNK)) {
            if (int error = write_all(descriptor, text, WRITE_CHUNK); error != 0) return error;
            out = std::copy(text + WRITE_CHUNK, out, text);
        }
    }
    return write_all(descriptor, text, static_cast<std::size_t>(out - text));
}

}  // namespace

namespace {

int write_grid(int descriptor, const TileBounds& bounds, const ElevationGrid& grid, Instructions instructions) {
    WriteBuffer buffer(BAND_ROWS * TILE_CELLS);
    return write_rows(descriptor, bounds, buffer, [&](int row, char* out) {
        const int band_row = row % BAND_ROWS;
        if (band_row == 0) copy_band(grid, row, buffer.cells, instructions);
        return cell_lines(buffer.cells + band_row * TILE_CELLS, TILE_CELLS, out, instructions);
    });
}

int write_points(int descriptor, const TileBounds& bounds, const SrtmPoints& points, Instructions instructions) {
    // A tile row is a row of points read from its east end (grid.h). Grid
    // row r's columns 0 to 1199 are points 1200 down to 1 of row 1200 - r.
    static_assert(column_profile(0) == TILE_CELLS && column_profile(TILE_CELLS - 1) == 1);
    WriteBuffer buffer(0);
    return write_rows(descriptor, bounds, buffer, [&](int row, char* out) {
        return reversed_point_lines(&points.rows[PROFILE_POINTS - 1 - row][1], TILE_CELLS, out, instructions);
    });
}

}  // namespace

int write_tile(int descriptor, const TileBounds& bounds, const TileCells& cells, Instructions instructions) {
    if (cells.points != nullptr) return write_points(descriptor, bounds, *cells.points, instructions);
    return write_grid(descriptor, bounds, *cells.grid, instructions);
}

bool all_void(const TileCells& cells) {
    if (cells.points != nullptr) {
        for (int row = 0; row < TILE_CELLS; ++row)
            for (int column = 0; column < TILE_CELLS; ++column)
                if (srtm_cell(*cells.points, row, column) != TILE_VOID) return false;
        return true;
    }
    for (int column = 0; column < TILE_CELLS; ++column) {
        const std::int32_t* profile = cells.grid->profiles[column_profile(column)];
        for (int row = 0; row < TILE_CELLS; ++row)
            if (profile[row] != TILE_VOID) return false;
    }
    return true;
}

namespace {

// One grid's tile, with no picture.
class GridTileWriter final : public TileFilesWriter {
public:
    GridTileWriter(const TileBounds& bounds, const ElevationGrid& grid) : bounds_(bounds), grid_(grid) {}
    int write_file(int descriptor) override { return write_tile(descriptor, bounds_, grid_); }

private:
    const TileBounds& bounds_;
    const ElevationGrid& grid_;
};

}  // namespace

int save_tile(const std::string& name, const TileBounds& bounds, const ElevationGrid& grid, TemporaryFile temporary) {
    GridTileWriter writer(bounds, grid);
    return save_file(name, writer, temporary);
}

}  // namespace demtile
