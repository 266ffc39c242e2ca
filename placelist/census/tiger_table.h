// The attribute table (.dbf) of a TIGER/Line shapefile (tl_2023_34_place,
// tl_2023_34_cousub), read with shapelib: a record a place, its columns
// found by their names, NAME (the name without its legal or statistical
// suffix), INTPTLAT and INTPTLON (the internal point, "+38.9938685",
// "-087.3490853") and GEOID; the 2010 and 2020 tables name them with the
// census year after them (NAME10, INTPTLAT20), and are read as well. The
// names are in the encoding the shapefile's .cpg names
// (language_driver_encoding where there is none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "census/census_record.h"
#include "place/place_line.h"

namespace placelist {

// A table's bytes as a stream read forward once (a zip's entry, a pipe):
// `read` gives the next bytes, 0 at the end or on a failure (`error` set
// where a read failed).
struct TableStream {
    std::size_t (*read)(void* source, unsigned char* into, std::size_t room, int& error) = nullptr;
    void* source = nullptr;
};

// Where the table's bytes are: a regular file's descriptor (read where
// they stand), bytes in memory, or a stream (`size` then unknown).
struct TableBytes {
    int descriptor = -1;
    const unsigned char* data = nullptr;
    std::uint64_t size = 0;
    const TableStream* stream = nullptr;
};

// Of a stream, the first bytes kept: a dBase header (at most 65535 bytes)
// and the first record's flag are read more than once, the records after
// them in order, so a stream is read forward once, in this much memory
// and a buffer.
constexpr std::size_t TABLE_HEAD_KEPT = std::size_t{1} << 16;

// Whether the first bytes are those of a dBase table: a version byte of
// dBase III to 5 or Visual FoxPro, a date of the last update, and a header
// of at least one field.
bool is_dbase_table(const unsigned char* head, std::size_t size);

// The encoding a .cpg names (its first line: "UTF-8", "ISO-8859-1",
// "1252", "ANSI 1252"); false where placelist does not know it.
bool code_page_encoding(std::string_view code_page, TextEncoding& encoding);

// The encoding of a table without a .cpg, by its language driver byte:
// the Windows ANSI drivers (0x03, 0x57) give Windows-1252; none (0, as
// the Census Bureau's tables and ogr2ogr's UTF-8 ones have it) UTF-8 where
// a name is valid UTF-8, else Latin-1, as the Gazetteer files are read;
// any other (a DOS code page) Latin-1.
TextEncoding language_driver_encoding(int driver);

// Lists the table's records, in its order: a place line for each, or a
// message by its GEOID; deleted records are passed over. `code_page` is
// the .cpg's text, or null where there is none. A table that cannot be
// read, whose header's lengths disagree with its field descriptors (its
// records would be read out of place), that has no NAME, INTPTLAT or
// INTPTLON column, ends before the records its header counts, or holds
// whole records after them, is reported and fails. A stream is read to its
// end (a zip entry's checksum is checked there). A field's blanks, and
// the NULs some writers pad it with, are no part of it.
//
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
