// What a command-line operand names, and opening its files. This is the
// only place that decides what an operand is.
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
    // True: a file read by its content, whatever its name (a Gazetteer
    // file, a TIGER/Line table, or a zip of either; "-" is standard input),
    // or a missing file named with its extension (nosuch.txt).
    // False: a 2000 boundary set, in `set`.
    bool read_by_content = false;
    BoundarySet set;
    bool names_set_file = false;   // the set is named by one of its files (pl34_d00.dat)
    bool coordinate_file = false;  // that file is its coordinate file
};

Operand operand_of(const std::string& text);

// Opens and lists one file operand ("-" is standard input). Its messages
// go to `report`, or, in the second form, are framed and written to `err`.
FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, Report& report);
FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, std::FILE* err);

// Opens both files of the operand's set, the attribute file first. A file
// that cannot be opened stays null.
void open_boundary_set(Operand& operand);
void close_boundary_set(Operand& operand);

// For an operand whose boundary files are missing: what it names instead,
// if that is clear. That is a directory, or a shapefile by its base name
// (tl_2023_34_place for tl_2023_34_place.dbf). Returns "" otherwise.
std::string what_else(const std::string& operand);

}  // namespace placelist
