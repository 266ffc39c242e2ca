// A file placelist reads by its content, whatever its name: a Gazetteer
// file (by its header line), a TIGER/Line table (a dBase table, by its
// first bytes) or a zip holding either (by its first bytes).
#pragma once

#include <cstdio>
#include <string>

#include "census/census_record.h"
#include "place/place_line.h"
#include "place/report.h"

namespace placelist {

// Lists the places of `file`, opened for reading (stdin: standard input),
// whose name is `path`: place lines to `out`, messages to `report`. A file
// of no kind placelist reads is refused, saying what it is where that is
// known and what placelist reads.
FileResult list_census_file(const std::string& path, std::FILE* file, const PlaceFormat& format, std::FILE* out,
                            Report& report);

}  // namespace placelist
