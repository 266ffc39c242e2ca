// What a command-line operand names, decided in this one place, and its
// files opened.
#pragma once

#include <cstdio>
#include <string>

#include "boundary2000/boundary_set.h"
#include "census/census_record.h"
#include "place/place_line.h"
#include "place/report.h"

namespace placelist {

struct Operand {
    std::string text;  // as given
    // A file read by what it holds, whatever its name (a Gazetteer file, a
    // TIGER/Line table, a zip of either; "-": standard input), or a missing
    // one by its extension (nosuch.txt); else a 2000 boundary set, `set`.
    bool read_by_content = false;
    BoundarySet set;
    bool names_set_file = false;   // the set is named by one of its files (pl34_d00.dat)
    bool coordinate_file = false;  // that file is its coordinate file
};

Operand operand_of(const std::string& text);

// One file operand ("-": standard input) as the run lists it: opened and
// listed, its messages told to `report`, or framed on `err`.
FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, Report& report);
FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, std::FILE* err);

// Opens both files of the operand's set, the attribute file first; a file
// that cannot be opened stays null.
void open_boundary_set(Operand& operand);
void close_boundary_set(Operand& operand);

// What an operand that names no boundary set's files names instead, where
// that is plain: a directory, or a shapefile by its base name
// (tl_2023_34_place for tl_2023_34_place.dbf); "" otherwise.
std::string what_else(const std::string& operand);

}  // namespace placelist
