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

bool write_tile(std::FILE* file, const TileBounds& b, const ElevationGrid& grid) {
    constexpr std::size_t buffer_size = 1 << 16;
    constexpr std::size_t longest_line = 12;  // "-2147483648\n"
    auto buffer = std::make_unique<char[]>(buffer_size);
    char* out = buffer.get();
    char* const flush_mark = out + buffer_size - longest_line;

    const double bound_lines[] = {b.max_west, b.min_north, b.min_west, b.max_north};
    for (double bound : bound_lines) {
        if (std::fprintf(file, "%.0f\n", bound) < 0) return false;
    }
    for (int row = 0; row < TILE_CELLS; ++row) {
        const std::int32_t* cells = grid.cells[row];
        for (int column = 0; column < TILE_CELLS; ++column) {
            out = std::to_chars(out, out + longest_line, cells[column]).ptr;
            *out++ = '\n';
            if (out >= flush_mark) {
                auto length = static_cast<std::size_t>(out - buffer.get());
                if (std::fwrite(buffer.get(), 1, length, file) != length) return false;
                out = buffer.get();
            }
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
