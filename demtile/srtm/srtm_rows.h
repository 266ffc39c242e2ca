// The points of one row of an SRTM tile as the grid takes them: the rule a
// point at a time, and the fast paths of each instruction set behind one
// contract, which the tests hold to the rule.
#pragma once

#include <cstdint>

#include "tile/grid.h"
#include "simd/instructions.h"

namespace demtile {

constexpr std::int32_t SRTM_VOID = -32768;  // a void as SRTM marks it

// The rule: the big-endian signed 16-bit elevation at `bytes`, a void
// (-32768) as -32767.
inline std::int16_t srtm_point(const unsigned char* bytes) {
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
    return value == SRTM_VOID ? static_cast<std::int16_t>(TILE_VOID) : value;
}

// srtm_point of `count` points of the row at `row`, each `step` (1 or 3)
// points after the one before, into `values`: values[i] is srtm_point of
// row + 2 * step * i. Reads no byte past the last point's.
void srtm_row_points(const unsigned char* row, int step, int count, std::int16_t* values,
                     Instructions instructions = chosen_instructions());

}  // namespace demtile
