#include "srtm/srtm.h"

#include <cctype>
#include <memory>
#include <strings.h>

#include "message_text.h"
#include "srtm/srtm_rows.h"

namespace demtile {

bool is_srtm_name(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".hgt") == 0;
}

SrtmCorner srtm_corner(const std::string& name) {
    SrtmCorner corner;
    if (name.size() < 7) return corner;
    const char ns = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const char ew = static_cast<char>(std::toupper(static_cast<unsigned char>(name[3])));
    auto digits = [&](std::size_t from, std::size_t count, int& value) {
        value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
            value = value * 10 + (name[i] - '0');
        }
        return true;
    };
    int latitude = 0, longitude = 0;
    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || !digits(1, 2, latitude) || !digits(4, 3, longitude))
        return corner;
    // A tile is named after its south-west corner. The tile whose south
    // edge is the equator is N00, and the one below it S01. The tile whose
    // west edge is the prime meridian is E000, and the one west of it
    // W001.
    if (ns == 'N' ? latitude > 89 : (latitude < 1 || latitude > 90)) {
        corner.fault = CornerFault::no_latitude;
        corner.part = name.substr(0, 3);
        return corner;
    }
    if (ew == 'E' ? longitude > 179 : (longitude < 1 || longitude > 180)) {
        corner.fault = CornerFault::no_longitude;
        corner.part = name.substr(3, 4);
        return corner;
    }
    const int south = ns == 'N' ? latitude : -latitude;
    const int east = ew == 'E' ? longitude : -longitude;  // the west edge, east-positive
    corner.fault = CornerFault::none;
    corner.bounds.min_north = south;
    corner.bounds.max_north = south + 1;
    corner.bounds.max_west = -east;
    corner.bounds.min_west = -(east + 1);
    return corner;
}

std::string srtm_tile_corner(const std::string& own_name, const std::string& zip_name, TileBounds& bounds) {
    SrtmCorner corner = srtm_corner(own_name);
    std::string name = own_name;
    if (corner.fault == CornerFault::missing && !zip_name.empty()) {
        corner = srtm_corner(zip_name);
        name = zip_name;
    }
    switch (corner.fault) {
    case CornerFault::none: bounds = corner.bounds; return "";
    case CornerFault::missing: break;
    case CornerFault::no_latitude:
        return "there is no SRTM tile " + name.substr(0, 7) + ": no tile's south edge lies at " + corner.part +
               " (they run from S90 to S01 and from N00 to N89)";
    case CornerFault::no_longitude:
        return "there is no SRTM tile " + name.substr(0, 7) + ": no tile's west edge lies at " + corner.part +
               " (they run from W180 to W001 and from E000 to E179)";
    }
    // The name may be a zip entry's, which comes from inside the file, so
    // its control characters are escaped.
    std::string text = "an SRTM tile's name must begin with its south-west corner, such as N34W078 (\"" +
                       common::printable_text(own_name) + "\" does not";
    if (!zip_name.empty()) text += ", nor does the zip's name \"" + zip_name + "\"";
    return text + ")";
}

int srtm_side(std::int64_t size) {
    if (size == SRTM3_BYTES) return 1201;
    if (size == SRTM1_BYTES) return 3601;
    return 0;
}

namespace {

// Puts the tile's rows into the grid, north to south. The grid keeps
// profiles, so a band of rows is gathered first. Then each profile takes
// its cells of the band at once: a cache line of the grid, rather than one
// cell at a time.
class RowBands {
public:
    explicit RowBands(ElevationGrid& grid)
        : grid_(grid), band_(std::make_unique_for_overwrite<std::int16_t[]>(BAND * PROFILE_POINTS)) {}
    ~RowBands() { flush(); }

    ElevationGrid& grid() { return grid_; }

    // Where the points of grid row `row` go. Each call's row is one below
    // the row before (if any).
    std::int16_t* row(int row) {
        if (gathered_ == BAND) flush();
        if (gathered_ == 0) top_ = row;
        return &band_[static_cast<std::size_t>(gathered_++) * PROFILE_POINTS];
    }

    void flush() {
        for (int profile = 0; profile < PROFILE_POINTS; ++profile) {
            std::int32_t* cells = &grid_.profiles[profile][top_ - gathered_ + 1];
            for (int k = 0; k < gathered_; ++k)
                cells[gathered_ - 1 - k] = band_[static_cast<std::size_t>(k) * PROFILE_POINTS + static_cast<std::size_t>(profile)];
        }
        gathered_ = 0;
    }

private:
    static constexpr int BAND = 16;
    ElevationGrid& grid_;
    std::unique_ptr<std::int16_t[]> band_;
    int gathered_ = 0;
    int top_ = 0;  // the grid row of the band's first (northern) row
};

// Puts the tile's rows into the points, each row straight into its place
// as it is read.
struct PointRows {
    SrtmPoints& points;
    std::int16_t* row(int row) { return points.rows[PROFILE_POINTS - 1 - row]; }
};

// Reads file rows `from` to `side` - 1 of a tile `side` points across,
// into `rows` (a RowBands or PointRows). The reader must stand at the
// start of row `from`. Rows off the 3-arc-second grid are skipped.
// Returns false if the input ends first.
template <typename Rows>
bool read_rows(common::ByteStream& reader, int side, int from, Rows& rows, const ProgressHook& hook) {
    const int step = (side - 1) / (PROFILE_POINTS - 1);  // 1 or 3
    const auto row_bytes = static_cast<std::size_t>(side) * 2;
    for (int file_row = from; file_row < side; ++file_row) {
        // File row 0 is the north edge.
        if (file_row % step != 0) {
            const std::uint64_t before = stream_offset(reader);
            skip_chars(reader, row_bytes);
            if (stream_offset(reader) - before != row_bytes) return false;
            continue;
        }
        const int row = PROFILE_POINTS - 1 - file_row / step;
        if (hook) hook(row);
        if (fill_stream(reader, row_bytes) < row_bytes) return false;
        // Point p of a row, counted from the west, belongs to the p-th
        // profile in file order.
        srtm_row_points(reader.next, step, PROFILE_POINTS, rows.row(row));
        reader.next += row_bytes;
    }
    return true;
}

// The input's size: the bytes read so far plus those buffered. Used after
// a row came up short, when the input has ended.
std::int64_t bytes_to_end(common::ByteStream& reader) {
    return static_cast<std::int64_t>(stream_offset(reader) + fill_stream(reader, 1));
}

// The end of an SRTM-1 tile's bytes. If more bytes follow, the input has
// no tile's size.
SrtmRead srtm1_end(common::ByteStream& reader) {
    if (fill_stream(reader, 1) > 0) return SrtmRead{0, SRTM1_BYTES + 1};
    return SrtmRead{3601, SRTM1_BYTES};
}

// An SRTM-1 tile's first SRTM3_BYTES bytes are its file rows 0 to 399,
// whole. When these bytes are first read as an SRTM-3 tile's rows, each
// point lands where an SRTM-3 tile would put the point at the same place
// in the file. The points on the 3-arc-second grid (rows 0, 3, ... 399,
// every third point) are then moved to where an SRTM-1 tile puts them:
// the grid's rows 1200 down to 1067.
constexpr int SRTM1_ROWS_IN_SRTM3_BYTES = static_cast<int>(SRTM3_BYTES / (SRTM1_BYTES / 3601));  // 400
constexpr int SRTM1_ROWS_REGRIDDED = (SRTM1_ROWS_IN_SRTM3_BYTES - 1) / 3 + 1;                   // 134
// The index among the file's points of point `point` of regridded SRTM-1
// row `k`.
constexpr int srtm1_point_index(int k, int point) { return 3 * k * 3601 + 3 * point; }

void regrid_as_srtm1(RowBands& bands) {
    bands.flush();
    ElevationGrid& grid = bands.grid();
    auto rows = std::make_unique_for_overwrite<std::int16_t[]>(static_cast<std::size_t>(SRTM1_ROWS_REGRIDDED) * PROFILE_POINTS);
    for (int k = 0; k < SRTM1_ROWS_REGRIDDED; ++k)
        for (int point = 0; point < PROFILE_POINTS; ++point) {
            const int index = srtm1_point_index(k, point);
            rows[static_cast<std::size_t>(k * PROFILE_POINTS + point)] =
                static_cast<std::int16_t>(grid.profiles[index % PROFILE_POINTS][PROFILE_POINTS - 1 - index / PROFILE_POINTS]);
        }
    for (int k = 0; k < SRTM1_ROWS_REGRIDDED; ++k)
        for (int point = 0; point < PROFILE_POINTS; ++point)
            grid.profiles[point][PROFILE_POINTS - 1 - k] = rows[static_cast<std::size_t>(k * PROFILE_POINTS + point)];
}

// The points keep the file's order: the SRTM-3 rows hold the file's
// points one after another. Each point moves to a place no later than its
// own, so moving them in order overwrites none before it is moved.
void regrid_as_srtm1(PointRows& rows) {
    std::int16_t* const points = &rows.points.rows[0][0];
    for (int k = 0; k < SRTM1_ROWS_REGRIDDED; ++k)
        for (int point = 0; point < PROFILE_POINTS; ++point)
            points[k * PROFILE_POINTS + point] = points[srtm1_point_index(k, point)];
}

template <typename Rows>
SrtmRead read_srtm_rows(common::ByteStream& reader, std::int64_t known_size, Rows& rows, const ProgressHook& hook) {
    if (known_size >= 0 && srtm_side(known_size) == 0) return SrtmRead{0, known_size};
    if (known_size == SRTM1_BYTES) {
        if (!read_rows(reader, 3601, 0, rows, hook)) return SrtmRead{0, bytes_to_end(reader)};
        return srtm1_end(reader);
    }
    // If the size is unknown, the bytes are first read as an SRTM-3 tile's
    // rows, which keep every point. If more bytes follow, they are then
    // taken as an SRTM-1 tile's.
    if (!read_rows(reader, 1201, 0, rows, hook)) return SrtmRead{0, bytes_to_end(reader)};
    if (fill_stream(reader, 1) == 0) return SrtmRead{1201, SRTM3_BYTES};
    regrid_as_srtm1(rows);
    constexpr std::size_t SRTM1_ROW_BYTES = 3601 * 2;
    const std::uint64_t into_row = static_cast<std::uint64_t>(SRTM3_BYTES) % SRTM1_ROW_BYTES;
    static_assert(SRTM1_ROWS_IN_SRTM3_BYTES % 3 != 0, "the row the SRTM-3 bytes end in is passed over");
    skip_chars(reader, SRTM1_ROW_BYTES - into_row);
    if (stream_offset(reader) != static_cast<std::uint64_t>(SRTM1_ROWS_IN_SRTM3_BYTES + 1) * SRTM1_ROW_BYTES ||
        !read_rows(reader, 3601, SRTM1_ROWS_IN_SRTM3_BYTES + 1, rows, nullptr))
        return SrtmRead{0, bytes_to_end(reader)};
    return srtm1_end(reader);
}

}  // namespace

SrtmRead read_srtm(common::ByteStream& reader, std::int64_t known_size, CellSink cells, const ProgressHook& hook) {
    if (cells.points != nullptr) {
        PointRows rows{*cells.points};
        return read_srtm_rows(reader, known_size, rows, hook);
    }
    RowBands rows(*cells.grid);
    return read_srtm_rows(reader, known_size, rows, hook);
}

std::string srtm_size_text(const SrtmRead& read) {
    return "an SRTM tile is " + std::to_string(SRTM3_BYTES) + " bytes (SRTM-3) or " + std::to_string(SRTM1_BYTES) +
           " (SRTM-1); this one is " +
           (read.bytes > SRTM1_BYTES ? "more than " + std::to_string(SRTM1_BYTES) : std::to_string(read.bytes));
}

std::string read_srtm_tile(common::ByteStream& reader, const std::string& own_name, const std::string& zip_name,
                           std::int64_t known_size, CellSink cells, TileBounds& bounds, const ProgressHook& hook) {
    if (std::string refused = srtm_tile_corner(own_name, zip_name, bounds); !refused.empty()) return refused;
    const SrtmRead read = read_srtm(reader, known_size, cells, hook);
    if (read.side == 0) return srtm_size_text(read);
    return "";
}

}  // namespace demtile
