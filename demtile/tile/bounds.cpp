#include "tile/bounds.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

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

}  // namespace demtile
