// The 2000 Gazetteer files (places2k.txt, county2k.txt). They have no
// header line. Each line is one record in fixed, blank-padded columns, in
// Latin-1:
//   places2k.txt   USPS 1-2, state and place codes 3-9, name 10-73 (with
//                  its suffix), ..., INTPTLAT 144-153, INTPTLONG 154-164
//   county2k.txt   USPS 1-2, state and county codes 3-7, name 8-71, ...,
//                  INTPTLAT 142-151, INTPTLONG 152-162
// Columns count from 1, as in the Census Bureau's layouts. A file is taken
// as one of these by its first line: it has a layout's length, letters in
// the USPS columns, digits in the code columns, and a point on the earth
// in the point columns.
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

// The layout that `line` is a record of, or null if none. `line` excludes
// the line feed but may end with a carriage return.
const FixedLayout* fixed_layout_of(std::string_view line);

// Lists the records of a file of `layout`, from the start of `input`.
// Lines end with `line_end`: '\n' (a carriage return before it is allowed)
// or '\r'. Each record gives a place line, or a message by its GEOID: a
// line of the wrong length, no name, or a point that cannot be read or is
// off the earth. A read error ends the listing (`input.failure.error`);
// the caller reports it.
FileResult list_fixed_width(common::ByteStream& input, const FixedLayout& layout, char line_end, CensusListing& listing);

}  // namespace placelist
