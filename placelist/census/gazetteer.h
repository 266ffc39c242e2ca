// The Census Bureau's Gazetteer files (2023_Gaz_place_national.txt,
// 2023_Gaz_cousubs_national.txt, 2010_Gaz_place_34.txt,
// 2025_Gaz_counties_national.txt): one header line naming the columns,
// then a record a line, the fields separated by tabs (2010 to 2024) or by
// '|' (2025), whichever the header line is separated by. The columns are
// found by their names, so that every year's layout reads:
//   USPS GEOID [GEOIDFQ] ANSICODE NAME [LSAD] FUNCSTAT ... INTPTLAT INTPTLONG
// Blanks around a field (the long run after the last one, the 2010 files'
// padding: "\t 18.180555\t -66.749961") are no part of it. Lines end with
// a line feed (a carriage return before it allowed) or, where the header
// line ends with a carriage return alone, with a carriage return.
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

// Where a record's fields stand, by the header's names.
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

// The first line of a file, its line end not included (a carriage return
// before it may stand in `line`); a UTF-8 byte order mark before it is
// passed over. Its names are separated by tabs where it holds a tab, else
// by '|' where it holds one. `missing` names the columns an other_columns
// header lacks. `columns.line_end` is left for the caller to set.
HeaderKind read_gazetteer_header(std::string_view line, GazetteerColumns& columns, std::string& missing);

// A header line is looked for within the file's first bytes.
constexpr std::size_t HEADER_WITHIN = 64 * 1024;

// Lists the records of a Gazetteer file whose header line `input` has
// just passed: a place line for each, in the file's order, or a message by
// its GEOID (a record of another number of fields than the header, one
// with no name, a point that cannot be read or lies off the earth). A line
// longer than the input's buffer (128 KiB) is no record, and is told of.
// A read error ends the listing (`input.failure.error`); the caller tells it.
FileResult list_gazetteer(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing);

// The same with the line scan of `instructions` (available).
FileResult list_gazetteer_with(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing,
                               Instructions instructions);

namespace gazetteer_detail {

// A line of the buffer: where it ends (its line end byte, '\n' or '\r'),
// and where its separators stand ('\t' or '|'; called tabs here).
constexpr std::size_t TABS_HELD = 64;
struct LineScan {
    const unsigned char* feed = nullptr;  // the first line end from the start, or the end where there is none
    std::size_t tabs = 0;                 // the tabs before it
    // The first TABS_HELD of them (a block scan may write a block's more).
    const unsigned char* tab[TABS_HELD + 64];
};

// The plain statement: a byte at a time.
void scan_line_plain(const unsigned char* p, const unsigned char* end, LineScan& scan, char separator = '\t',
                     char line_end = '\n');

// The same, 64 bytes at a time with the instruction set given (available),
// the bytes short of a block at the end a byte at a time.
void scan_line(const unsigned char* p, const unsigned char* end, LineScan& scan, Instructions instructions,
               char separator = '\t', char line_end = '\n');

// The fields a record needs, found in `line` (without its line end): the
// number of fields, and those of the columns.
struct RecordFields {
    std::size_t count = 0;
    CensusRecord record;
};
void split_record(std::string_view line, const GazetteerColumns& columns, RecordFields& fields);

// list_gazetteer by the plain rules alone: each line found with memchr and
// split with split_record.
FileResult list_gazetteer_plain(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing);

// The same from the tabs of the line's scan, where it holds them all.
void split_scanned(std::string_view line, const LineScan& scan, const GazetteerColumns& columns, RecordFields& fields);

// The fast path of a record's place line: where the line's scan holds
// the header's number of fields, all of them, and those of the name and
// the point are of the forms the Census Bureau writes (quick_name and
// quick_degrees), its place line composed at `into`, which has room for
// that of a name of CensusListing::QUICK_NAME_MOST bytes; its end. Null
// where the line is of any other form: the plain way then takes it
// (split_record and CensusListing::place), and gives it the same.
char* quick_place(std::string_view line, const LineScan& scan, const GazetteerColumns& columns, const PlaceFormat& format,
                  char* into);

}  // namespace gazetteer_detail

}  // namespace placelist
