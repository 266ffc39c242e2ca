// A file placelist reads by its content, whatever its name: a Gazetteer
// file (by its header line), a TIGER/Line table (a dBase table, by its
// first bytes) or a zip holding either (by its first bytes).
#pragma once

#include <cstdio>
#include <string>

#include "census_record.h"
#include "place_line.h"

namespace placelist {

// Whether an operand is read by its content: it names an existing file
// that is not a directory, is no 2000 boundary file by its name
// (pl34_d00.dat), and is no base name of a 2000 set beside it (pl34 where
// pl34_d00.dat or pl34_d00a.dat exists).
bool read_by_content(const std::string& operand);

// Lists the places of the file `path` ("-": standard input), writing place lines to `out` and
// messages ("*** ...") to `err`. A file of no kind placelist reads is
// refused, saying what it is where that is known and what placelist reads.
FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, std::FILE* err);

}  // namespace placelist
