// The 2000 Gazetteer files (places2k.txt, county2k.txt): no header line,
// a record a line in fixed columns, blank-padded, in Latin-1:
//   places2k.txt   USPS 1-2, state and place codes 3-9, name 10-73 (with
//                  its suffix), ..., INTPTLAT 144-153, INTPTLONG 154-164
//   county2k.txt   USPS 1-2, state and county codes 3-7, name 8-71, ...,
//                  INTPTLAT 142-151, INTPTLONG 152-162
// (the columns counted from 1, as the Census Bureau's layouts count them).
// A file is one by its first line: of a layout's length, letters where
// USPS stands, digits where the codes stand, and a point on the earth
// where the point stands.
#pragma once

#include <cstddef>
#include <string_view>

#include "byte_stream.h"
#include "census/census_record.h"

namespace placelist {

struct FixedLayout {
    const char* what;        // "a 2000 Gazetteer place file", as messages name it
    std::size_t length;      // of a record, its line end not included
    // First and last columns, from 1.
    std::size_t code_first, code_last;  // the state's and the entity's codes: the GEOID
    std::size_t name_first, name_last;
    std::size_t latitude_first, latitude_last;
    std::size_t longitude_first, longitude_last;
};

// The layout whose record `line` (its line end not included; a carriage
// return before it may stand in it) is; null where it is none's.
const FixedLayout* fixed_layout_of(std::string_view line);

// Lists the records of a file of `layout` from the start of `input`, its
// lines ended by `line_end` ('\n', a carriage return before it allowed,
// or '\r'): a place line for each, or a message by its GEOID (a line of
// another length than the layout's, no name, a point that cannot be read
// or lies off the earth). A read error ends the listing
// (`input.failure.error`); the caller tells it.
FileResult list_fixed_width(common::ByteStream& input, const FixedLayout& layout, char line_end, CensusListing& listing);

}  // namespace placelist
