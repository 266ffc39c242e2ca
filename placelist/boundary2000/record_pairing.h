// Pairs each record of a boundary set's coordinate file with the attribute
// record of its ID, wherever that stands in the attribute file, and prints
// one place line for each named polygon: "NAME, LATITUDE, LONGITUDE",
// longitude west-positive.
#pragma once

#include <cstdio>

#include "boundary2000/attribute_index.h"
#include "boundary2000/file_words.h"
#include "boundary2000/boundary_set.h"
#include "place/place_line.h"
#include "place/report.h"

namespace placelist {

// What became of a set.
struct PairingResult {
    // A file of the set was refused (it holds no record) or could not be
    // read to its end: told to the report; the set's list is short or empty.
    bool failed = false;
    // The errno of a failed write to `out`, after which nothing more was
    // read or written; 0 where every place line was written.
    int output_error = 0;
};

// Pairs the set's two opened files from where they stand to their ends, writing place
// lines to `out`, and telling `report` the warnings, refusals and read
// errors.
PairingResult pair_records(BoundarySet& set, std::FILE* out, Report& report, const PlaceFormat& format = {});

// The same over two inputs already opened.
PairingResult pair_inputs(const BoundarySet& set, TextInput& coordinates, TextInput& attributes, std::FILE* out,
                          Report& report, const PlaceFormat& format = {});

}  // namespace placelist
