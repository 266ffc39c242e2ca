/*
 * Derives a picture's world file, name and text, from the tile's bounds alone.
 */
#include "picture/world_file.h"

#include <cmath>
#include <cstdio>

namespace demtile {

std::string world_file_name(const TileBounds& bounds) {
    std::string name = tile_file_name(bounds);
    // Swaps the last four characters, so the tile's name must have at least that many.
    name.replace(name.size() - 4, 4, ".pgw");
    return name;
}

std::string world_file_text(const TileBounds& bounds) {
    // The bounds as "%.0f" prints them in the name: halves to the even.
    const double west = -std::nearbyint(printed_longitude(bounds.max_west));
    const double north = std::nearbyint(printed_latitude(bounds.max_north));
    constexpr double PIXEL = 3.0 / 3600;
    std::string text;
    // For 78 west the fifth line is -78 + 1/1200, or -77.999166666666667.
    for (double value : {PIXEL, 0.0, 0.0, -PIXEL, west + PIXEL, north - PIXEL}) {
        // Even the largest double takes under 330 characters here.
        char line[400];
        std::snprintf(line, sizeof line, "%.15f\n", value == 0 ? 0.0 : value);
        text += line;
    }
    return text;
}

}  // namespace demtile
