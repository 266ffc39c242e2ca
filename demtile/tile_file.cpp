#include "tile_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace demtile {

std::string tile_file_name(const TileBounds& b) {
    const char* format = "%.0f:%.0f:%.0f:%.0f.elv";
    int length = std::snprintf(nullptr, 0, format, b.min_north, b.max_north, b.min_west, b.max_west);
    std::string name(static_cast<std::size_t>(length), '\0');
    std::snprintf(name.data(), name.size() + 1, format, b.min_north, b.max_north, b.min_west, b.max_west);
    return name;
}

namespace {

// The lines "0\n" to "9999\n", eight bytes a slot, and their lengths:
// nearly every elevation is one of them.
constexpr int SMALL_LIMIT = 10000;
struct SmallLines {
    char text[SMALL_LIMIT][8];
    unsigned char length[SMALL_LIMIT];
};

constexpr SmallLines make_small_lines() {
    SmallLines lines{};
    for (int value = 0; value < SMALL_LIMIT; ++value) {
        char digits[8] = {};
        int count = 0;
        for (int rest = value; count == 0 || rest > 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
        for (int i = 0; i < count; ++i) lines.text[value][i] = digits[count - 1 - i];
        lines.text[value][count] = '\n';
        lines.length[value] = static_cast<unsigned char>(count + 1);
    }
    return lines;
}

constexpr SmallLines SMALL_LINES = make_small_lines();

// Writes "%d\n" of `value` at `out` (room for 16 bytes); returns the end.
inline char* put_cell_line(char* out, std::int32_t value) {
    if (value > -SMALL_LIMIT && value < SMALL_LIMIT) {
        // The minus is written always and kept only for a negative value:
        // signs mixed at random cost no mispredicted branch.
        *out = '-';
        out += value < 0 ? 1 : 0;
        const auto magnitude = static_cast<std::size_t>(value < 0 ? -value : value);
        std::memcpy(out, SMALL_LINES.text[magnitude], 8);
        return out + SMALL_LINES.length[magnitude];
    }
    out = std::to_chars(out, out + 11, value).ptr;
    *out++ = '\n';
    return out;
}

}  // namespace

// The tile is written a band of rows at a time: the band's cells of each
// profile lie together in a cache line or two of the grid, and are copied
// into rows of the band, which are then written out line by line.
constexpr int BAND_ROWS = 16;
static_assert(TILE_CELLS % BAND_ROWS == 0);

DEMTILE_HOT_LOOP bool write_tile(std::FILE* file, const TileBounds& b, const ElevationGrid& grid) {
    constexpr std::size_t buffer_size = 1 << 17;
    // a row of the longest lines, "-2147483648\n", and slack for put_cell_line
    constexpr std::size_t longest_row = TILE_CELLS * 12 + 16;
    auto buffer = std::make_unique<char[]>(buffer_size);
    auto band = std::make_unique<std::int32_t[]>(BAND_ROWS * TILE_CELLS);
    char* out = buffer.get();
    char* const flush_mark = out + buffer_size - longest_row;

    const double bound_lines[] = {b.max_west, b.min_north, b.min_west, b.max_north};
    for (double bound : bound_lines) {
        if (std::fprintf(file, "%.0f\n", bound) < 0) return false;
    }
    for (int first_row = 0; first_row < TILE_CELLS; first_row += BAND_ROWS) {
        for (int column = 0; column < TILE_CELLS; ++column) {
            const std::int32_t* cells = &grid.profiles[PROFILE_POINTS - 1 - column][first_row];
            __builtin_prefetch(cells + 2 * BAND_ROWS);  // the next band's cells but one
            for (std::size_t k = 0; k < BAND_ROWS; ++k) band[k * TILE_CELLS + static_cast<std::size_t>(column)] = cells[k];
        }
        for (std::size_t k = 0; k < BAND_ROWS; ++k) {
            if (out >= flush_mark) {
                auto length = static_cast<std::size_t>(out - buffer.get());
                if (std::fwrite(buffer.get(), 1, length, file) != length) return false;
                out = buffer.get();
            }
            const std::int32_t* row = &band[k * TILE_CELLS];
            for (int column = 0; column < TILE_CELLS; ++column) out = put_cell_line(out, row[column]);
        }
    }
    auto length = static_cast<std::size_t>(out - buffer.get());
    return std::fwrite(buffer.get(), 1, length, file) == length;
}

namespace {

// The directory part of `name`, with its slash ("" for the current directory).
std::string directory_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

int save_tile(const std::string& name, const TileBounds& bounds, const ElevationGrid& grid) {
    // "wx" creates a new file with the permissions a plain create gives.
    std::string base = name.substr(directory_of(name).size());
    std::string temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; file == nullptr; ++attempt) {
        temporary = directory_of(name) + "." + base + "." + std::to_string(getpid()) + "." +
                    std::to_string(attempt) + ".part";
        file = std::fopen(temporary.c_str(), "wx");
        if (file == nullptr && (errno != EEXIST || attempt == 100)) return errno;
    }

    errno = 0;
    bool written = write_tile(file, bounds, grid) && std::fflush(file) == 0;
    int error = errno != 0 ? errno : EIO;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno != 0 ? errno : EIO;
    }
    if (written && std::rename(temporary.c_str(), name.c_str()) == 0) return 0;
    if (written) error = errno;
    std::remove(temporary.c_str());
    return error;
}

}  // namespace demtile
