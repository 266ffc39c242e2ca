// One boundary set of the 2000 Census files: "BASE_d00a.dat" holds the
// attributes and "BASE_d00.dat" the coordinates.
#pragma once

#include <cstdio>
#include <string>

namespace placelist {

constexpr long long NO_ATTRIBUTE_ID = -99999;  // a coordinate record with no attribute record

struct BoundarySet {
    std::string base;             // as given, directories included, without a file's suffix
    std::string attribute_name;   // base + "_d00a.dat"
    std::string coordinate_name;  // base + "_d00.dat"
    bool cs_set = false;          // the last path component begins with "cs"
    // The number of lines in an attribute record, from the base name: 8 in
    // a cs (county subdivision) set, 6 in an st (state) set, 7 in any other.
    // If the attribute file's header record gives a length, that wins.
    int attribute_lines_per_record = 7;
    std::FILE* attribute = nullptr;
    std::FILE* coordinate = nullptr;
};

BoundarySet make_boundary_set(const std::string& base);

// The set a command-line operand names. The operand is a base name (pl34,
// data/cs34) or the name of one of the set's two files (pl34_d00.dat,
// pl34_d00a.dat).
BoundarySet boundary_set_for(const std::string& operand);

// Whether an operand is the name of one of a set's files.
bool names_a_set_file(const std::string& operand);

}  // namespace placelist
