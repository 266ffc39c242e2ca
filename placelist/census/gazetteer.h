// The Census Bureau's Gazetteer files (2023_Gaz_place_national.txt,
// 2023_Gaz_cousubs_national.txt, 2010_Gaz_place_34.txt,
// 2025_Gaz_counties_national.txt). One header line names the columns.
// Then each line is one record. Fields are separated by tabs (2010 to 2024)
// or by '|' (2025), whichever the header line uses. Columns are found by
// their names, so every year's layout can be read:
//   USPS GEOID [GEOIDFQ] ANSICODE NAME [LSAD] FUNCSTAT ... INTPTLAT INTPTLONG
// Blanks around a field are not part of it (the long run after the last
// field, and the 2010 files' padding: "\t 18.180555\t -66.749961"). Lines
// end with a line feed (a carriage return before it is allowed), or with a
// carriage return if the header line ends with a carriage return alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "place/instructions.h"
#include "byte_stream.h"
#include "census/census_record.h"

namespace placelist {

constexpr std::size_t NO_COLUMN = SIZE_MAX;

// Where a record's fields are, found by the header's names.
struct GazetteerColumns {
    std::size_t count = 0;  // the header's names: the fields of every record
    std::size_t name = NO_COLUMN, latitude = NO_COLUMN, longitude = NO_COLUMN, geoid = NO_COLUMN, lsad = NO_COLUMN;
    std::string longitude_name;  // INTPTLONG, or INTPTLON
    char separator = '\t';       // '\t' or '|', as the header line has it
    char line_end = '\n';        // '\n', or '\r' in a file of carriage returns alone
};

enum class HeaderKind {
    gazetteer,      // names NAME, INTPTLAT and INTPTLONG (or INTPTLON)
    other_columns,  // a header of separated names naming GEOID or NAME, but not all three
    none,           // no header of named columns
};

// Reads a file's first line. `line` excludes the line feed but may end
// with a carriage return. A UTF-8 byte order mark at its start is skipped.
// Names are separated by tabs if the line holds a tab, else by '|' if it
// holds one. For an other_columns header, `missing` names the columns it
// lacks. The caller sets `columns.line_end`.
HeaderKind read_gazetteer_header(std::string_view line, GazetteerColumns& columns, std::string& missing);

// The header line is looked for only within the file's first bytes.
constexpr std::size_t HEADER_WITHIN = 64 * 1024;

// Lists the records of a Gazetteer file; `input` must stand just after
// the header line. Each record gives a place line, in the file's order, or
// a message by its GEOID: a field count other than the header's, no name,
// or a point that cannot be read or is off the earth. A line longer than
// the input's buffer (128 KiB) is not a record and is reported. A read
// error ends the listing (`input.failure.error`); the caller reports it.
FileResult list_gazetteer(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing);

// The same, with the line scan of `instructions`, which must be available.
FileResult list_gazetteer_with(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing,
                               Instructions instructions);

namespace gazetteer_detail {

// A line of the buffer: where it ends (its line end byte, '\n' or '\r'),
// and where its separators are ('\t' or '|'; called tabs here).
constexpr std::size_t TABS_HELD = 64;
struct LineScan {
    const unsigned char* feed = nullptr;  // the first line end from the start, or the end where there is none
    std::size_t tabs = 0;                 // the tabs before it
    // The first TABS_HELD of them (a block scan may write up to a block
    // more).
    const unsigned char* tab[TABS_HELD + 64];
};

// The plain version: one byte at a time.
void scan_line_plain(const unsigned char* p, const unsigned char* end, LineScan& scan, char separator = '\t',
                     char line_end = '\n');

// The same, 64 bytes at a time with `instructions`, which must be
// available. The bytes at the end, short of a block, go one at a time.
void scan_line(const unsigned char* p, const unsigned char* end, LineScan& scan, Instructions instructions,
               char separator = '\t', char line_end = '\n');

// The fields a record needs, found in `line` (without its line end): the
// number of fields, and the fields of the columns used.
struct RecordFields {
    std::size_t count = 0;
    CensusRecord record;
};
void split_record(std::string_view line, const GazetteerColumns& columns, RecordFields& fields);

// list_gazetteer by the plain rules alone: each line is found with memchr
// and split with split_record.
FileResult list_gazetteer_plain(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing);

// The same, using the tabs of the line's scan; the scan must hold them all.
void split_scanned(std::string_view line, const LineScan& scan, const GazetteerColumns& columns, RecordFields& fields);

// The fast path of a record's place line. It applies if the line's scan
// holds all its fields, their number is the header's, and the name and
// point fields have the forms the Census Bureau writes (quick_name and
// quick_degrees). Then it writes the place line at `into`, which must have
// room for a name of CensusListing::QUICK_NAME_MOST bytes, and returns the
// line's end. For any other line it returns null, and the plain way
// (split_record and CensusListing::place) takes it, with the same result.
char* quick_place(std::string_view line, const LineScan& scan, const GazetteerColumns& columns, const PlaceFormat& format,
                  char* into);

}  // namespace gazetteer_detail

}  // namespace placelist
