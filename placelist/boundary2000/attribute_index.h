// A set's attribute file, read once into an index by ID. The index holds
// the records (found by their ID lines), the length every record must
// have, and the name of each well-formed record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "boundary2000/file_words.h"
#include "place/report.h"
#include "boundary2000/boundary_set.h"

namespace placelist {

// At most this many bytes of a name are kept, so a damaged file cannot
// make a name of any size. A longer name is cut, with a warning.
constexpr std::size_t NAME_LIMIT = 4096;

// The header record (ID 0, the file's first record) gives the record
// length by its own length, if that is from DECLARED_LINES_LEAST to
// DECLARED_LINES_MOST lines. A record is an ID line, code lines, a name
// line and 3 lines after it.
constexpr int DECLARED_LINES_LEAST = 5;
constexpr int DECLARED_LINES_MOST = 16;

// A file with no record in its first FIRST_RECORD_WITHIN bytes (zeros, a
// binary file) is not a boundary file and is given up. In a coordinate
// file a record starts with an ID and its label point. In an attribute
// file it starts with an ID line and the quoted line after it.
constexpr std::uint64_t FIRST_RECORD_WITHIN = 1 << 20;

enum class RecordForm : std::uint8_t {
    whole,              // of the record length, its name line a quoted name
    wrong_length,       // more or fewer lines
    unquoted_name,      // the name line is not a quoted name
    control_character,  // the name holds a control character
};

struct AttributeRecord {
    long long id = 0;
    std::size_t name_start = 0;  // in AttributeIndex::names
    std::uint32_t lines = 0;     // the record's, held at UINT32_MAX
    std::uint16_t name_size = 0; // bytes kept, at most NAME_LIMIT
    RecordForm form = RecordForm::whole;
    bool name_cut = false;       // the name was longer than NAME_LIMIT
    bool paired = false;         // a coordinate record has taken it
    bool quoted = false;         // its name line is a quoted name
    // The file's last record, where the file ends after the name line but
    // before the record's end. Its name is kept.
    bool cut_after_name = false;
    bool id_in_range = true;     // while the file is read
};

// A record's place in AttributeIndex::records, by its ID.
struct IndexEntry {
    long long id = 0;
    std::size_t position = 0;
};

struct AttributeIndex {
    int record_lines = 7;   // the length the records are held to
    bool declared = false;  // the header record said it
    // The header record gave a length that no record has; the records'
    // own length is used.
    bool records_believed = false;
    bool found_record = false;
    std::vector<AttributeRecord> records;  // in file order; no header, no repeated ID
    std::string names;                     // the names of the records, one after another
    std::vector<IndexEntry> by_id;         // sorted by ID
    std::size_t last_found = SIZE_MAX;     // in `by_id`
};

// Reads the set's attribute file, from its current position to its end,
// into `index`. Tells `report` the warnings about the file as a whole (a
// repeated ID, a record length the file does not give). Returns false if
// the file holds no record (none in its first FIRST_RECORD_WITHIN bytes,
// or none at all) or a read failed (`attributes.failure.error`).
bool index_attributes(const BoundarySet& set, common::ByteStream& attributes, AttributeIndex& index, Report& report);

// The record of `id`, or null. It first tries the entry after the last
// one found, since coordinate records mostly come in ID order; then it
// does a binary search.
AttributeRecord* find_record(AttributeIndex& index, long long id);

inline std::string_view record_name(const AttributeIndex& index, const AttributeRecord& record) {
    return std::string_view(index.names).substr(record.name_start, record.name_size);
}

}  // namespace placelist
