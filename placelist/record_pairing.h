// Walks a boundary set's coordinate file record by record, pairs each
// record with its attribute record by ID, and prints one place line for
// each named polygon: "NAME, LATITUDE, LONGITUDE", longitude west-positive.
#pragma once

#include <cstdio>

#include "boundary_set.h"
#include "boundary_input.h"

namespace placelist {

// How the place lines are written.
struct PlaceFormat {
    bool utf8 = false;  // names in UTF-8 rather than as the files have them (Latin-1)
};

// Pairs the set's two opened files from where they stand, writing place
// lines to `out` and warnings and read errors ("*** ...") to `err`. Returns
// 0, or the errno of a failed write to `out`, after which nothing more is
// read or written.
int pair_records(BoundarySet& set, std::FILE* out, std::FILE* err, const PlaceFormat& format = {});

// The same over two inputs already opened.
int pair_inputs(const BoundarySet& set, TextInput& coordinates, TextInput& attributes, std::FILE* out,
                std::FILE* err, const PlaceFormat& format = {});

// The number of lines a record of the attribute file has, as the file says
// it: it opens with a header record (ID 0) of as many lines as each record,
// so that is the number of lines before the first record's ID line, the
// first line after the first that holds nothing but an integer. Looked for
// in the first DECLARED_LINES_MOST + 1 lines held in the input's buffer,
// which it does not consume; 0 where they do not tell.
int declared_record_lines(TextInput& attributes);
constexpr int DECLARED_LINES_LEAST = 5;  // an ID, a name, and the 3 lines after it
constexpr int DECLARED_LINES_MOST = 16;

}  // namespace placelist
