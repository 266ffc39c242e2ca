#include "tile_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace demtile {

double printed_longitude(double west) { return std::fabs(west) <= 0.5 ? -0.0 : west; }
double printed_latitude(double north) { return std::fabs(north) <= 0.5 ? 0.0 : north; }

std::string tile_file_name(const TileBounds& b) {
    const char* format = "%.0f:%.0f:%.0f:%.0f.elv";
    const double min_north = printed_latitude(b.min_north), max_north = printed_latitude(b.max_north);
    const double min_west = printed_longitude(b.min_west), max_west = printed_longitude(b.max_west);
    const int length = std::snprintf(nullptr, 0, format, min_north, max_north, min_west, max_west);
    std::string name(static_cast<std::size_t>(length), '\0');
    std::snprintf(name.data(), name.size() + 1, format, min_north, max_north, min_west, max_west);
    return name;
}

namespace {

// The four bound lines, "%.0f\n" each: max_west, min_north, min_west,
// max_north.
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
// The grid keeps profiles (the tile's columns) whole, so the tile is written
// a band of rows at a time: the band's cells of each column lie together in
// a cache line of the grid and are turned into rows of the band, which are
// then formatted from a table of the lines "-9999" to "9999" and written.

namespace {

// The lines "-9999\n" to "9999\n", eight bytes a slot, with the line's
// length in the slot's last byte: nearly every elevation is one of them.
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

// Writes "%d\n" of `value` at `out` (room for 16 bytes); returns the end.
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

constexpr int BAND_ROWS = 16;
static_assert(TILE_CELLS % BAND_ROWS == 0);
// The band's text: its lines at their longest, "-2147483648\n", and slack
// for put_cell_line.
constexpr std::size_t BAND_TEXT_SIZE = BAND_ROWS * TILE_CELLS * 12 + 16;

// A column's cells from `row` on, as the grid keeps them.
inline const std::int32_t* column_cells(const ElevationGrid& grid, int row, int column) {
    return &grid.profiles[column_profile(column)][row];
}

// Copies rows `first_row` to `first_row` + BAND_ROWS - 1 of the tile into
// `band`, a row after another.
void copy_band(const ElevationGrid& grid, int first_row, std::int32_t* band) {
    for (int column = 0; column < TILE_CELLS; ++column) {
        const std::int32_t* cells = column_cells(grid, first_row, column);
        for (std::size_t k = 0; k < BAND_ROWS; ++k) band[k * TILE_CELLS + static_cast<std::size_t>(column)] = cells[k];
    }
}


}  // namespace

int write_tile(int descriptor, const TileBounds& bounds, const ElevationGrid& grid) {
    const std::string bounds_text = bound_lines(bounds);
    if (int error = write_all(descriptor, bounds_text.data(), bounds_text.size()); error != 0) return error;

    // The band's rows on a cache line boundary, then its text.
    struct Buffers {
        alignas(64) std::int32_t cells[BAND_ROWS * TILE_CELLS];
        char text[BAND_TEXT_SIZE];
    };
    std::unique_ptr<Buffers> buffers(new (std::nothrow) Buffers);
    if (buffers == nullptr) return ENOMEM;
    for (int first_row = 0; first_row < TILE_CELLS; first_row += BAND_ROWS) {
        copy_band(grid, first_row, buffers->cells);
        char* out = buffers->text;
        for (std::int32_t value : buffers->cells) out = put_cell_line(out, value);
        if (int error = write_all(descriptor, buffers->text, static_cast<std::size_t>(out - buffers->text)); error != 0)
            return error;
    }
    return 0;
}

int save_tile(const std::string& name, const TileBounds& bounds, const ElevationGrid& grid, TemporaryFile temporary) {
    return save_file(name, [&](int descriptor) { return write_tile(descriptor, bounds, grid); }, temporary);
}

}  // namespace demtile
