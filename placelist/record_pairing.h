// Walks a boundary set's coordinate file record by record, pairs each
// record with its attribute record by ID, and prints one place line for
// each named polygon: "NAME, LATITUDE, LONGITUDE", longitude west-positive.
#pragma once

#include <cstdio>

#include "boundary_set.h"
#include "boundary_input.h"

namespace placelist {

// Pairs the set's two opened files from where they stand, writing place
// lines to `out` and warnings and read errors ("*** ...") to `err`.
void pair_records(BoundarySet& set, std::FILE* out, std::FILE* err);

// The same over two inputs already opened.
void pair_inputs(const BoundarySet& set, TextInput& coordinates, TextInput& attributes, std::FILE* out,
                 std::FILE* err);

}  // namespace placelist
