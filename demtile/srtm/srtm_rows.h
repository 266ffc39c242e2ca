// The points of one row of an SRTM tile, as the grid takes them. There is
// the rule, one point at a time, and a fast path for each instruction set
// behind one contract. The tests check each fast path against the rule.
#pragma once

#include <cstdint>

#include "tile/grid.h"
#include "simd/instructions.h"

namespace demtile {

constexpr std::int32_t SRTM_VOID = -32768;  // a void as SRTM marks it

// The rule: the big-endian signed 16-bit elevation at `bytes`. SRTM's
// void (-32768) becomes the tile's void (-32767).
inline std::int16_t srtm_point(const unsigned char* bytes) {
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
    return value == SRTM_VOID ? static_cast<std::int16_t>(TILE_VOID) : value;
}

// Stores srtm_point of `count` points of the row at `row` into `values`.
// The points are `step` (1 or 3) apart: values[i] is srtm_point of
// row + 2 * step * i. Reads no byte past the last point.
void srtm_row_points(const unsigned char* row, int step, int count, std::int16_t* values,
                     Instructions instructions = chosen_instructions());

}  // namespace demtile
