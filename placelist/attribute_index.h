// The attribute file of a set, read once into an index by ID: its records
// found by their ID lines, the length every record is held to, and the name
// of each well-formed record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "boundary_input.h"
#include "boundary_set.h"

namespace placelist {

// At most this much of a name is kept, so that a damaged file cannot make
// a name of any size; a longer one is cut, with a warning.
constexpr std::size_t NAME_LIMIT = 4096;

// The header record (ID 0, the first record of the file) says how long a
// record is where it has from DECLARED_LINES_LEAST to DECLARED_LINES_MOST
// lines: an ID, code lines, a name and the 3 lines after it.
constexpr int DECLARED_LINES_LEAST = 5;
constexpr int DECLARED_LINES_MOST = 16;

// A file that holds no record in its first FIRST_RECORD_WITHIN bytes
// (zeros, a binary file) is not a boundary file, and is given up. The
// first record of a coordinate file is an ID and its label point, that of
// an attribute file an ID line and the quoted line after it.
constexpr std::uint64_t FIRST_RECORD_WITHIN = 1 << 20;

enum class RecordForm : std::uint8_t {
    whole,          // of the record length, its name line a quoted name
    wrong_length,   // more or fewer lines
    unquoted_name,  // the name line is not a quoted name
};

struct AttributeRecord {
    long long id = 0;
    std::size_t name_start = 0;  // in AttributeIndex::names
    std::uint32_t lines = 0;     // the record's, held at UINT32_MAX
    std::uint16_t name_size = 0; // bytes kept, at most NAME_LIMIT
    RecordForm form = RecordForm::whole;
    bool name_cut = false;       // the name was longer than NAME_LIMIT
    bool paired = false;         // a coordinate record has taken it
};

struct AttributeIndex {
    int record_lines = 7;   // the length the records are held to
    bool declared = false;  // the header record said it
    bool found_record = false;
    std::vector<AttributeRecord> records;  // in file order; no header, no repeated ID
    std::string names;                     // the names of the whole records, one after another
    std::vector<std::uint32_t> slots;      // by ID: a position in `records` + 1, 0 for none
};

// Reads the set's attribute file from where it stands to its end into
// `index`, writing to `err` the warnings of the file as a whole (an ID
// repeated, a record length the file does not say). False where the file
// holds no record (none in its first FIRST_RECORD_WITHIN bytes, or none at
// all) or a read failed (`attributes.read_error`).
bool index_attributes(const BoundarySet& set, TextInput& attributes, AttributeIndex& index, std::FILE* err);

// The record of `id`, or null.
AttributeRecord* find_record(AttributeIndex& index, long long id);

inline std::string_view record_name(const AttributeIndex& index, const AttributeRecord& record) {
    return std::string_view(index.names).substr(record.name_start, record.name_size);
}

}  // namespace placelist
