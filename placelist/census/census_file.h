// A file placelist reads by its content, whatever its name: a Gazetteer
// file (by its header line), a TIGER/Line table (a dBase table, by its
// first bytes) or a zip holding either (by its first bytes).
#pragma once

#include <cstdio>
#include <string>

#include "census/census_record.h"
#include "place/place_line.h"

namespace placelist {

// Lists the places of the file `path` ("-": standard input), writing place lines to `out` and
// messages ("*** ...") to `err`. A file of no kind placelist reads is
// refused, saying what it is where that is known and what placelist reads.
FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, std::FILE* err);

}  // namespace placelist
