// The tile name for arbitrary bounds: huge, NaN, infinite, negative zero.
// It is always four numbers (or nan and inf texts) joined by colons and
// ended by ".elv", composed in full; no bound in it reads 0 for a
// longitude or -0 for a latitude.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tile/bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double values[4] = {};
    std::memcpy(values, data, size < sizeof values ? size : sizeof values);
    demtile::TileBounds bounds{values[0], values[1], values[2], values[3]};
    std::string name = demtile::tile_file_name(bounds);
    int length = std::snprintf(nullptr, 0, "%.0f:%.0f:%.0f:%.0f.elv", demtile::printed_latitude(values[0]),
                               demtile::printed_latitude(values[1]), demtile::printed_longitude(values[2]),
                               demtile::printed_longitude(values[3]));
    if (name.size() != static_cast<std::size_t>(length)) std::abort();
    if (name.compare(name.size() - 4, 4, ".elv") != 0) std::abort();
    std::size_t colons = 0;
    for (char c : name) colons += c == ':' ? 1 : 0;
    if (colons != 3 || name.find('\0') != std::string::npos) std::abort();
    std::string parts[4];
    std::size_t part = 0;
    for (char c : name.substr(0, name.size() - 4)) {
        if (c == ':') ++part;
        else parts[part] += c;
    }
    if (parts[0] == "-0" || parts[1] == "-0" || parts[2] == "0" || parts[3] == "0") std::abort();
    return 0;
}
