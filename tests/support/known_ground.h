// The known ground of the tests of elevation files that GDAL writes: a
// grid of elevations, written as a raw raster for GDAL to turn into SRTM
// tiles and DEMs, and the tile it must give.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace known_ground {

// The known ground: the elevation `north` 3-arc-second rows south of the
// north edge and `west` columns east of the west edge, with voids and
// negative elevations.
inline int ground(int north, int west) {
    if ((north * 13 + west * 7) % 1009 == 0 || (north < 40 && west < 8)) return -32767;
    return (north * 3 + west * 5) % 4000 - 300;
}

// Writes a grid of `columns` x `rows` points, `dx` x `dy` arc-seconds apart,
// whose north-west point is at `west`, `north` degrees, as a raw raster
// with its header (EHdr), for GDAL to read; value(row from north, column
// from west).
template <class Value>
void write_raster(const std::string& base, int columns, int rows, double dx, double dy, double west, double north,
                  Value value) {
    std::ofstream header(base + ".hdr");
    char text[512];
    std::snprintf(text, sizeof text,
                  "NROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\nBYTEORDER I\nLAYOUT BIL\n"
                  "ULXMAP %.12f\nULYMAP %.12f\nXDIM %.15f\nYDIM %.15f\nNODATA -32767\n",
                  rows, columns, west, north, dx / 3600, dy / 3600);
    header << text;
    std::vector<std::int16_t> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)] =
                static_cast<std::int16_t>(value(row, column));
    std::ofstream data(base + ".bil", std::ios::binary);
    data.write(reinterpret_cast<const char*>(cells.data()), static_cast<std::streamsize>(cells.size() * 2));
}

inline testing_support::ProcessResult gdal(const std::string& gdal_translate, std::vector<std::string> args) {
    args.insert(args.begin(), {gdal_translate, "-q"});
    return testing_support::run_program(args);
}

// The tile a grid must give: bound lines, then row r (north of the south
// edge), column c (west of the east edge) of `ground3`(row from north,
// column from west) over 1201 x 1201 points.
template <class Ground>
std::string tile_of(const std::vector<std::string>& bounds, Ground ground3) {
    std::string text;
    for (const std::string& bound : bounds) text += bound + "\n";
    for (int row = 0; row < 1200; ++row)
        for (int column = 0; column < 1200; ++column) text += std::to_string(ground3(1200 - row, 1200 - column)) + "\n";
    return text;
}

}  // namespace known_ground
