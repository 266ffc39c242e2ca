// The attribute table (.dbf) of a TIGER/Line shapefile (tl_2023_34_place,
// tl_2023_34_cousub), read with shapelib. Each record is one place. Its
// columns are found by their names: NAME (the name without its legal or
// statistical suffix), INTPTLAT and INTPTLON (the internal point,
// "+38.9938685", "-087.3490853"), and GEOID. The 2010 and 2020 tables add
// the census year to these names (NAME10, INTPTLAT20) and are read too.
// Names are in the encoding the shapefile's .cpg gives, or, if there is
// none, the one language_driver_encoding gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "census/census_record.h"
#include "place/place_line.h"

namespace placelist {

// A table's bytes as a stream read forward once (a zip entry, a pipe).
// `read` gives the next bytes. It returns 0 at the end or on a failure;
// on a failed read it sets `error`.
struct TableStream {
    std::size_t (*read)(void* source, unsigned char* into, std::size_t room, int& error) = nullptr;
    void* source = nullptr;
};

// Where the table's bytes are: a regular file's descriptor (read in
// place), bytes in memory, or a stream (then `size` is unknown).
struct TableBytes {
    int descriptor = -1;
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    const TableStream* stream = nullptr;
};

// How many first bytes of a stream are kept. The dBase header (at most
// 65535 bytes) and the first record's flag are read more than once; the
// records after them are read in order. So a stream is read forward once,
// in this much memory plus a buffer.
constexpr std::size_t TABLE_HEAD_KEPT = std::size_t{1} << 16;

// Whether the first bytes are a dBase table's: a version byte of dBase III
// to 5 or Visual FoxPro, a date of last update, and a header of at least
// one field.
bool is_dbase_table(const unsigned char* head, std::size_t size);

// The encoding a .cpg names on its first line ("UTF-8", "ISO-8859-1",
// "1252", "ANSI 1252"). Returns false if placelist does not know it.
bool code_page_encoding(std::string_view code_page, TextEncoding& encoding);

// The encoding of a table without a .cpg, by its language driver byte:
// - the Windows ANSI drivers (0x03, 0x57): Windows-1252;
// - none (0, as in the Census Bureau's tables and ogr2ogr's UTF-8 ones):
//   UTF-8 for a name that is valid UTF-8, else Latin-1, as the Gazetteer
//   files are read;
// - any other (a DOS code page): Latin-1.
TextEncoding language_driver_encoding(int driver);

// Lists the table's records in order: a place line for each, or a message
// by its GEOID. Deleted records are skipped. `code_page` is the .cpg's
// text, or null if there is none. A field's blanks, and the NULs some
// writers pad fields with, are not part of it. A stream is read to its end
// (a zip entry's checksum is checked there).
// The table is reported and fails if it cannot be read, if its header's
// lengths disagree with its field descriptors (its records would be read
// out of place), if it has no NAME, INTPTLAT or INTPTLON column, if it ends
// before the records its header counts, or if it holds whole records after
// them.
// A record whose fields are of the forms the Census Bureau writes has its
// place line composed from them in one pass (place_detail::
// quick_table_place_line); any other takes the plain way (CensusListing::
// place), which gives the same.
FileResult list_tiger_table(const TableBytes& table, const std::string* code_page, CensusListing& listing);

namespace tiger_detail {

// list_tiger_table by the plain way alone: each record's fields trimmed
// and given to CensusListing::place.
FileResult list_tiger_table_plain(const TableBytes& table, const std::string* code_page, CensusListing& listing);

}  // namespace tiger_detail

}  // namespace placelist
