#include "boundary2000/attribute_index.h"

#include <algorithm>
#include <array>

#include "place/place_line.h"

namespace placelist {

namespace {

// The record being read: from its ID line up to the next ID line.
struct OpenRecord {
    bool header = false;  // the file's first record, of ID 0
    bool id_in_range = false;
    long long id = 0;
    std::uint32_t lines = 0;
};

// The last lines read, kept by their place in the record modulo
// LINES_KEPT. A record's name line is the fourth from its end. That is
// known only when the next ID line is read, and that ID line overwrites
// the slot of the fifth line from the end.
constexpr std::size_t LINES_KEPT = 5;

// The length of every record but the header, if they all have the same
// length, it differs from the header's, and the format allows it. Else 0.
std::uint32_t length_of_every_record(const std::vector<AttributeRecord>& records, std::uint32_t header_lines) {
    if (records.empty()) return 0;
    const std::uint32_t lines = records.front().lines;
    if (lines == header_lines || lines < DECLARED_LINES_LEAST || lines > DECLARED_LINES_MOST) return 0;
    for (const AttributeRecord& record : records)
        if (record.lines != lines) return 0;
    return lines;
}

// Sets each record's form by the record length.
void decide_forms(AttributeIndex& index) {
    const auto lines = static_cast<std::uint32_t>(index.record_lines);
    for (AttributeRecord& record : index.records) {
        if (record.lines != lines && !record.cut_after_name)
            record.form = RecordForm::wrong_length;
        else if (!record.quoted)
            record.form = RecordForm::unquoted_name;
        else if (control_character_at(record_name(index, record)) != std::string_view::npos)
            record.form = RecordForm::control_character;
        else
            record.form = RecordForm::whole;
    }
}

// Sorts the records' IDs. Reports, in file order, the records that are
// skipped: an ID out of range, or a repeated ID (the first is kept). The
// time is the sort's, O(n log n), whatever the IDs.
void sort_by_id(AttributeIndex& index, const char* base, Report& report) {
    std::vector<AttributeRecord>& records = index.records;
    std::vector<IndexEntry>& entries = index.by_id;
    entries.clear();
    entries.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].id_in_range) entries.push_back(IndexEntry{records[i].id, i});
    const auto before = [](const IndexEntry& a, const IndexEntry& b) {
        return a.id != b.id ? a.id < b.id : a.position < b.position;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), before))  // the Census files' are, in ID order
        std::sort(entries.begin(), entries.end(), before);
    bool repeated = false;
    for (std::size_t k = 1; k < entries.size() && !repeated; ++k) repeated = entries[k].id == entries[k - 1].id;
    if (!repeated && entries.size() == records.size()) return;  // nothing to skip
    constexpr std::size_t SKIPPED = SIZE_MAX;
    std::vector<std::size_t> moved(records.size(), 0);
    for (std::size_t k = 1; k < entries.size(); ++k)
        if (entries[k].id == entries[k - 1].id) moved[entries[k].position] = SKIPPED;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].id_in_range) {
            tell(report, base, "an attribute record whose ID is out of range is skipped");
            moved[i] = SKIPPED;
        } else if (moved[i] == SKIPPED) {
            tell(report, base, "attribute record %lld appears again; the first is kept", records[i].id);
        } else {
            moved[i] = kept;
            records[kept++] = records[i];
        }
    }
    records.resize(kept);
    std::size_t left = 0;
    for (const IndexEntry& entry : entries)
        if (moved[entry.position] != SKIPPED) entries[left++] = IndexEntry{entry.id, moved[entry.position]};
    entries.resize(left);
}

}  // namespace

AttributeRecord* find_record(AttributeIndex& index, long long id) {
    const std::vector<IndexEntry>& entries = index.by_id;
    std::size_t at = index.last_found + 1;  // from SIZE_MAX: the first
    if (at >= entries.size() || entries[at].id != id) {
        const auto found = std::lower_bound(entries.begin(), entries.end(), id,
                                            [](const IndexEntry& entry, long long wanted) { return entry.id < wanted; });
        if (found == entries.end() || found->id != id) return nullptr;
        at = static_cast<std::size_t>(found - entries.begin());
    }
    index.last_found = at;
    return &index.records[entries[at].position];
}

bool index_attributes(const BoundarySet& set, common::ByteStream& attributes, AttributeIndex& index, Report& report) {
    index = AttributeIndex{};
    index.record_lines = set.attribute_lines_per_record;
    const char* const base = set.base.c_str();
    set_stream_limit(attributes, stream_offset(attributes) + FIRST_RECORD_WITHIN);

    OpenRecord record;
    bool open = false;  // a record has begun
    bool guess_told = false;
    std::uint32_t header_lines = 0;  // where the header record said the length
    std::array<AttributeLine, LINES_KEPT> kept_lines;
    std::array<std::string, LINES_KEPT> kept_names;  // their names' bytes, at most NAME_LIMIT each

    // Ends the open record; `at_end` says it is the file's last.
    auto close = [&](bool at_end) {
        if (record.header) {
            if (!at_end && record.lines >= DECLARED_LINES_LEAST && record.lines <= DECLARED_LINES_MOST) {
                index.record_lines = static_cast<int>(record.lines);
                index.declared = true;
                header_lines = record.lines;
            }
            return;
        }
        AttributeRecord kept;
        kept.id = record.id;
        kept.lines = record.lines;
        kept.id_in_range = record.id_in_range;
        // The name line is the fourth from the record's end. The file may
        // end just after the last record's name line; then the name line is
        // found by its place from the record's start. That is done only if
        // the record before has the record length, so the length is surely
        // the file's. In a file of one record, it is done only if the record
        // ends just after the name line; a short record of another layout
        // would not end there.
        const auto lines = static_cast<std::uint32_t>(index.record_lines);
        std::uint32_t name_at = 0;  // none
        bool cut_after_name = false;
        const bool cut_short = index.records.empty() ? record.lines == lines - 3
                                                     : index.records.back().lines == lines && record.lines >= lines - 3;
        if (at_end && cut_short && record.lines < lines) {
            name_at = lines - 4;
            cut_after_name = true;
        } else if (record.lines >= DECLARED_LINES_LEAST) {
            name_at = record.lines - 4;
        }
        if (name_at != 0 && record.id_in_range) {
            const AttributeLine& line = kept_lines[name_at % LINES_KEPT];
            kept.quoted = line.quoted_name;
            kept.cut_after_name = cut_after_name && line.quoted_name;
            kept.name_start = index.names.size();
            kept.name_size = static_cast<std::uint16_t>(std::min(line.name_size, NAME_LIMIT));
            kept.name_cut = line.name_size > NAME_LIMIT;
            index.names.append(kept_names[name_at % LINES_KEPT], 0, kept.name_size);
        }
        index.records.push_back(kept);
    };

    // Starts a record at an ID line.
    auto begin = [&](const AttributeLine& id_line) {
        if (open) close(false);
        const bool first = !open;
        open = true;
        record = OpenRecord{};
        record.header = first && id_line.id_in_range && id_line.id == 0;
        record.id_in_range = id_line.id_in_range;
        record.id = id_line.id;
        record.lines = 1;
        if (!record.header) {  // the record length is known from here
            if (!index.declared && !guess_told) {
                tell(report, base,
                     "the attribute file does not say how many lines a record has; read as %d, as its base name says",
                     index.record_lines);
                guess_told = true;
            }
        }
    };

    AttributeLine before;  // the line before, until the first record is found
    for (;;) {
        // The line's place in its record. Until the first record is found,
        // every line is taken as the one after an ID line.
        const std::uint32_t place = open ? record.lines : 1;
        std::string& name = kept_names[place % LINES_KEPT];
        name.clear();
        AttributeLine line;
        if (!read_attribute_line(attributes, line, &name, NAME_LIMIT)) break;
        if (!index.found_record) {
            // The first record starts with an ID line and a quoted field,
            // both ended within the bound. Lines before it belong to no
            // record.
            if (!line.feed && at_stream_limit(attributes)) break;
            if (!before.id_line || !line.quoted_field) {
                before = line;
                continue;
            }
            index.found_record = true;
            set_stream_limit(attributes, common::NO_STREAM_LIMIT);
            begin(before);
        } else if (line.id_line) {
            begin(line);
            continue;
        }
        kept_lines[place % LINES_KEPT] = line;
        if (record.lines < UINT32_MAX) ++record.lines;
    }
    if (attributes.failure.error != 0 || !index.found_record) return false;

    // Records are found by their ID lines. If every record but the last
    // (which a cut file leaves short) has the same length, and the header
    // gives another, the header is wrong and the records' length is used.
    if (index.declared) {
        if (const std::uint32_t lines = length_of_every_record(index.records, header_lines); lines != 0) {
            tell(report, base, "the attribute file's header record has %u lines, but every record has %u; read as %u",
                 header_lines, lines, lines);
            index.record_lines = static_cast<int>(lines);
            index.records_believed = true;
        }
    }
    if (open) close(true);
    decide_forms(index);
    sort_by_id(index, base, report);
    return true;
}

}  // namespace placelist
