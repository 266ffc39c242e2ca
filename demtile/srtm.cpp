#include "srtm.h"

#include <cctype>
#include <memory>

namespace demtile {

bool srtm_corner(const std::string& name, TileBounds& bounds) {
    if (name.size() < 7) return false;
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
        return false;
    const int south = ns == 'N' ? latitude : -latitude;
    const int east = ew == 'E' ? longitude : -longitude;  // the west edge, east-positive
    if (south < -90 || south > 89 || east < -180 || east > 179) return false;
    bounds.min_north = south;
    bounds.max_north = south + 1;
    bounds.max_west = -east;
    bounds.min_west = -(east + 1);
    return true;
}

int srtm_side(std::int64_t size) {
    if (size == SRTM3_BYTES) return 1201;
    if (size == SRTM1_BYTES) return 3601;
    return 0;
}

bool read_srtm(DemReader& reader, int side, ElevationGrid& grid, const ProgressHook& hook) {
    const int step = (side - 1) / (PROFILE_POINTS - 1);  // 1 or 3
    const auto row_bytes = static_cast<std::size_t>(side) * 2;
    // The rows come north to south and the grid keeps profiles: a band of
    // rows is gathered first, then each profile takes its cells of the band
    // at once, a cache line of the grid rather than a cell.
    constexpr int BAND = 16;
    auto band = std::make_unique_for_overwrite<std::int32_t[]>(BAND * PROFILE_POINTS);
    int gathered = 0;
    int band_top = 0;  // the grid row of the band's first (northern) row
    auto put_band = [&] {
        for (int profile = 0; profile < PROFILE_POINTS; ++profile) {
            std::int32_t* cells = &grid.profiles[profile][band_top - gathered + 1];
            for (int k = 0; k < gathered; ++k) cells[gathered - 1 - k] = band[static_cast<std::size_t>(k * PROFILE_POINTS + profile)];
        }
        gathered = 0;
    };
    for (int file_row = 0; file_row < side; ++file_row) {
        // File row 0 is the north edge; rows off the 3-arc-second grid are
        // passed over.
        if (file_row % step != 0) {
            const std::uint64_t before = reader_offset(reader);
            skip_chars(reader, row_bytes);
            if (reader_offset(reader) - before != row_bytes) return false;
            continue;
        }
        const int row = PROFILE_POINTS - 1 - file_row / step;
        if (hook) hook(row);
        if (fill_buffer(reader, row_bytes) < row_bytes) return false;
        if (gathered == 0) band_top = row;
        std::int32_t* values = &band[static_cast<std::size_t>(gathered * PROFILE_POINTS)];
        const unsigned char* bytes = reader.next;
        // Point p of a row, from the west, is the p-th profile in file order.
        for (int profile = 0; profile < PROFILE_POINTS; ++profile) {
            const auto at = static_cast<std::size_t>(profile * step) * 2;
            const std::int32_t value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]));
            values[profile] = value == SRTM_VOID ? TILE_VOID : value;
        }
        reader.next += row_bytes;
        if (++gathered == BAND) put_band();
    }
    if (gathered > 0) put_band();
    return true;
}

}  // namespace demtile
