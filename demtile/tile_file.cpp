#include "tile_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "helpers.h"
#include "simd.h"

namespace demtile {

std::string tile_file_name(const TileBounds& b) {
    const char* format = "%.0f:%.0f:%.0f:%.0f.elv";
    int length = std::snprintf(nullptr, 0, format, b.min_north, b.max_north, b.min_west, b.max_west);
    std::string name(static_cast<std::size_t>(length), '\0');
    std::snprintf(name.data(), name.size() + 1, format, b.min_north, b.max_north, b.min_west, b.max_west);
    return name;
}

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

}  // namespace

// The tile is written a band of rows at a time: the band's cells of each
// profile lie together in a cache line or two of the grid, and are copied
// into rows of the band, which are then written out line by line.
constexpr int BAND_ROWS = 16;
static_assert(TILE_CELLS % BAND_ROWS == 0);

// A column's cells from `row` on, as the grid keeps them.
inline const std::int32_t* column_cells(const ElevationGrid& grid, int row, int column) {
    return &grid.profiles[PROFILE_POINTS - 1 - column][row];
}

// Copies rows `first_row` to `first_row` + BAND_ROWS - 1 of the tile into
// `band`, a row after another.
void copy_band(const ElevationGrid& grid, int first_row, std::int32_t* band) {
    for (int column = 0; column < TILE_CELLS; ++column) {
        const std::int32_t* cells = column_cells(grid, first_row, column);
        __builtin_prefetch(cells + 2 * BAND_ROWS);  // the next band's cells but one
        for (std::size_t k = 0; k < BAND_ROWS; ++k) band[k * TILE_CELLS + static_cast<std::size_t>(column)] = cells[k];
    }
}

#if DEMTILE_X86_BUILD
// The same 16 columns at a time: their cells of the band, a cache line
// each, turned into 16 rows of 16 in vector registers.
[[gnu::target("avx512f")]] void copy_band_avx512(const ElevationGrid& grid, int first_row, std::int32_t* band) {
    static_assert(BAND_ROWS == 16 && TILE_CELLS % 16 == 0);
    for (int column = 0; column < TILE_CELLS; column += 16) {
        __m512i r[16], t[16];
        for (int i = 0; i < 16; ++i) {
            const std::int32_t* cells = column_cells(grid, first_row, column + i);
            _mm_prefetch(reinterpret_cast<const char*>(cells + 2 * BAND_ROWS), _MM_HINT_T0);
            r[i] = _mm512_load_si512(cells);
        }
        // pairs of columns, then fours, within each 128-bit lane
        for (int i = 0; i < 16; i += 2) {
            t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
        }
        for (int i = 0; i < 16; i += 4) {
            r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);      // rows 0, 4, 8, 12 of columns i to i + 3
            r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);  // rows 1, 5, 9, 13
            r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
            r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        // then the lanes of four registers into whole rows
        for (int j = 0; j < 4; ++j) {
            __m512i v0 = _mm512_shuffle_i32x4(r[j], r[4 + j], 0x88);
            __m512i v1 = _mm512_shuffle_i32x4(r[j], r[4 + j], 0xDD);
            __m512i v2 = _mm512_shuffle_i32x4(r[8 + j], r[12 + j], 0x88);
            __m512i v3 = _mm512_shuffle_i32x4(r[8 + j], r[12 + j], 0xDD);
            const std::size_t at = static_cast<std::size_t>(column);
            _mm512_store_si512(band + static_cast<std::size_t>(j) * TILE_CELLS + at, _mm512_shuffle_i32x4(v0, v2, 0x88));
            _mm512_store_si512(band + static_cast<std::size_t>(j + 8) * TILE_CELLS + at, _mm512_shuffle_i32x4(v0, v2, 0xDD));
            _mm512_store_si512(band + static_cast<std::size_t>(j + 4) * TILE_CELLS + at, _mm512_shuffle_i32x4(v1, v3, 0x88));
            _mm512_store_si512(band + static_cast<std::size_t>(j + 12) * TILE_CELLS + at, _mm512_shuffle_i32x4(v1, v3, 0xDD));
        }
    }
}
#endif

namespace {

// The tile goes out in parts of a few bands, through a small ring of texts.
// Formatters (the calling thread and a few more) take the parts in turn and
// turn them into text; whoever has formatted the next part to be written
// writes it, and those ready after it, so that the system's copying of one
// part into the file overlaps the formatting of the next ones, and a thread
// that starts late holds up no one.
constexpr int PART_BANDS = 3;
constexpr int TILE_PARTS = TILE_CELLS / BAND_ROWS / PART_BANDS;
static_assert(TILE_PARTS * PART_BANDS * BAND_ROWS == TILE_CELLS);
constexpr int MOST_FORMATTERS = 4;
constexpr int MOST_SLOTS = MOST_FORMATTERS + 2;
// a part of the longest lines, "-2147483648\n", and slack for put_cell_line
constexpr std::size_t PART_TEXT_SIZE = PART_BANDS * BAND_ROWS * TILE_CELLS * 12 + 16;

struct TilePipeline {
    std::FILE* file = nullptr;
    const ElevationGrid* grid = nullptr;
    int slots = 1;
    std::unique_ptr<char[]> texts[MOST_SLOTS];
    std::size_t lengths[MOST_SLOTS] = {};
    int slot_part[MOST_SLOTS] = {};  // the part whose text a slot holds, once formatted
    int taken = 0;                   // parts taken by formatters, in order
    int written = 0;                 // parts written (or failed to be), in order
    bool writing = false;            // whether a formatter is writing
    int error = 0;                   // the errno of the first failed write
    std::mutex mutex;
    std::condition_variable changed;
};

// Formats part `part` into `text`; returns the text's length. `cells` holds
// a band's rows (BAND_ROWS x TILE_CELLS, on a cache line boundary).
DEMTILE_HOT_LOOP std::size_t format_part(const ElevationGrid& grid, int part, std::int32_t* cells, char* text) {
    char* out = text;
    for (int band = part * PART_BANDS; band < (part + 1) * PART_BANDS; ++band) {
#if DEMTILE_X86_BUILD
        if (has_avx512())
            copy_band_avx512(grid, band * BAND_ROWS, cells);
        else
#endif
            copy_band(grid, band * BAND_ROWS, cells);
        for (std::size_t i = 0; i < BAND_ROWS * TILE_CELLS; ++i) out = put_cell_line(out, cells[i]);
    }
    return static_cast<std::size_t>(out - text);
}

// A band's rows, on a cache line boundary.
constexpr std::size_t BAND_CELLS = BAND_ROWS * TILE_CELLS + 16;
struct BandCells {
    std::unique_ptr<std::int32_t[]> storage;  // BAND_CELLS
    std::int32_t* cells() const {
        return storage.get() + (16 - reinterpret_cast<std::uintptr_t>(storage.get()) / 4 % 16) % 16;
    }
};

// Writes a slot's text; returns the errno of a failure, or 0.
int write_text(const TilePipeline& pipeline, int slot) {
    errno = 0;
    const std::size_t length = pipeline.lengths[slot];
    if (std::fwrite(pipeline.texts[slot].get(), 1, length, pipeline.file) == length) return 0;
    return errno != 0 ? errno : EIO;
}

// A formatter: takes the next part, formats it once its slot has been
// written, and writes what is ready to be written where no one else is
// writing, until the parts or the writing end.
void format_parts(TilePipeline& pipeline, const BandCells& band_cells) {
    std::unique_lock lock(pipeline.mutex);
    while (pipeline.taken < TILE_PARTS && pipeline.error == 0) {
        const int part = pipeline.taken++;
        const int slot = part % pipeline.slots;
        pipeline.changed.wait(lock, [&] { return pipeline.written > part - pipeline.slots || pipeline.error != 0; });
        if (pipeline.error != 0) break;
        lock.unlock();
        pipeline.lengths[slot] = format_part(*pipeline.grid, part, band_cells.cells(), pipeline.texts[slot].get());
        lock.lock();
        pipeline.slot_part[slot] = part;
        if (pipeline.writing) continue;  // the writer takes this part when it comes to it
        pipeline.writing = true;
        for (int next = pipeline.written; next < TILE_PARTS && pipeline.error == 0 &&
                                          pipeline.slot_part[next % pipeline.slots] == next;
             next = pipeline.written) {
            lock.unlock();
            const int error = write_text(pipeline, next % pipeline.slots);
            lock.lock();
            pipeline.error = error;
            ++pipeline.written;
            pipeline.changed.notify_all();
        }
        pipeline.writing = false;
    }
}

// Formats and writes the parts; returns the errno of the first failed
// write, or 0.
int write_parts_through(TilePipeline& pipeline) {
    // Where memory is short, one formatter with one text does it all.
    int formatters = std::clamp(usable_processors(), 1, MOST_FORMATTERS);
    BandCells band_cells[MOST_FORMATTERS];
    for (;;) {
        pipeline.slots = formatters == 1 ? 1 : formatters + 2;
        try {
            for (int slot = 0; slot < pipeline.slots; ++slot) {
                pipeline.texts[slot] = std::make_unique_for_overwrite<char[]>(PART_TEXT_SIZE);
                pipeline.slot_part[slot] = -1;
            }
            for (int k = 0; k < formatters; ++k)
                band_cells[k].storage = std::make_unique_for_overwrite<std::int32_t[]>(BAND_CELLS);
            break;
        } catch (const std::bad_alloc&) {
            for (auto& text : pipeline.texts) text.reset();
            for (auto& cells : band_cells) cells.storage.reset();
            if (formatters == 1) return ENOMEM;
            formatters = 1;
        }
    }
    std::thread helpers[MOST_FORMATTERS - 1];
    for (int k = 0; k < formatters - 1; ++k) {
        try {
            const BandCells& cells = band_cells[k + 1];
            helpers[k] = start_helper([&pipeline, &cells] { format_parts(pipeline, cells); });
        } catch (const std::exception&) {  // no thread, or no memory for one
            break;                            // those there are do the rest
        }
    }
    format_parts(pipeline, band_cells[0]);
    for (std::thread& helper : helpers)
        if (helper.joinable()) helper.join();
    return pipeline.error;
}

}  // namespace

bool write_tile(std::FILE* file, const TileBounds& b, const ElevationGrid& grid) {
    const double bound_lines[] = {b.max_west, b.min_north, b.min_west, b.max_north};
    for (double bound : bound_lines) {
        if (std::fprintf(file, "%.0f\n", bound) < 0) return false;
    }
    TilePipeline pipeline;
    pipeline.file = file;
    pipeline.grid = &grid;
    if (int error = write_parts_through(pipeline); error != 0) {
        errno = error;
        return false;
    }
    return true;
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
