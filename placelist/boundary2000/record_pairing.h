// Pairs each record of a boundary set's coordinate file with the attribute
// record of the same ID, wherever that is in the attribute file. Prints one
// place line for each named polygon: "NAME, LATITUDE, LONGITUDE", with the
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
    // read to its end. The report was told, and the set's list is short or
    // empty.
    bool failed = false;
    // The errno of a failed write to `out`; nothing more was read or
    // written after it. 0 if every place line was written.
    int output_error = 0;
};

// Pairs the set's two open files, from their current positions to their
// ends. Writes place lines to `out` and tells `report` the warnings,
// refusals and read errors.
PairingResult pair_records(BoundarySet& set, std::FILE* out, Report& report, const PlaceFormat& format = {});

// The same, for two inputs already opened.
PairingResult pair_inputs(const BoundarySet& set, common::ByteStream& coordinates, common::ByteStream& attributes, std::FILE* out,
                          Report& report, const PlaceFormat& format = {});

}  // namespace placelist
