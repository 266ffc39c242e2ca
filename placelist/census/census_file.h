// A file that placelist reads by its content, whatever its name. It may be
// a Gazetteer file (known by its header line), a TIGER/Line table (a dBase
// table, known by its first bytes), or a zip holding either (known by its
// first bytes).
#pragma once

#include <cstdio>
#include <string>

#include "census/census_record.h"
#include "place/place_line.h"
#include "place/report.h"

namespace placelist {

// Lists the places of `file`, named `path` and open for reading (stdin
// for standard input). Place lines go to `out`, messages to `report`. A
// file of a kind placelist does not read is refused; the message says what
// the file is, if known, and what placelist reads.
FileResult list_census_file(const std::string& path, std::FILE* file, const PlaceFormat& format, std::FILE* out,
                            Report& report);

}  // namespace placelist
