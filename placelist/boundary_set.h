// One base name's pair of boundary files: "BASE_d00a.dat", the attributes,
// and "BASE_d00.dat", the coordinates.
#pragma once

#include <cstdio>
#include <string>

namespace placelist {

constexpr long long NO_ATTRIBUTE_ID = -99999;  // a coordinate record with no attribute record

struct BoundarySet {
    std::string base;             // as given, directories included
    std::string attribute_name;   // base + "_d00a.dat"
    std::string coordinate_name;  // base + "_d00.dat"
    bool cs_set = false;          // the last path component begins with "cs"
    int attribute_lines_per_record = 7;  // 8 in a cs set
    std::FILE* attribute = nullptr;
    std::FILE* coordinate = nullptr;
};

BoundarySet make_boundary_set(const std::string& base);

}  // namespace placelist
