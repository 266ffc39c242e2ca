#include "attribute_index.h"

#include <algorithm>

namespace placelist {

namespace {

std::uint64_t slot_hash(long long id) {
    auto x = static_cast<std::uint64_t>(id);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

void place_in_slots(AttributeIndex& index, std::uint32_t position) {
    const std::size_t mask = index.slots.size() - 1;
    std::size_t slot = slot_hash(index.records[position].id) & mask;
    while (index.slots[slot] != 0) slot = (slot + 1) & mask;
    index.slots[slot] = position + 1;
}

void add_record(AttributeIndex& index, const AttributeRecord& record) {
    index.records.push_back(record);
    if (index.records.size() * 2 > index.slots.size()) {
        index.slots.assign(std::max<std::size_t>(64, index.slots.size() * 2), 0);
        for (std::size_t i = 0; i < index.records.size(); ++i) place_in_slots(index, static_cast<std::uint32_t>(i));
    } else {
        place_in_slots(index, static_cast<std::uint32_t>(index.records.size() - 1));
    }
}

// The record being read: from its ID line up to the next one.
struct OpenRecord {
    bool header = false;  // the file's first record, of ID 0
    bool id_in_range = false;
    long long id = 0;
    std::uint32_t lines = 0;
    std::size_t name_start = 0;  // its name's bytes in AttributeIndex::names, when read
    bool name_read = false;
    AttributeLine name_line;
};

}  // namespace

AttributeRecord* find_record(AttributeIndex& index, long long id) {
    if (index.slots.empty()) return nullptr;
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t slot = slot_hash(id) & mask; index.slots[slot] != 0; slot = (slot + 1) & mask) {
        AttributeRecord& record = index.records[index.slots[slot] - 1];
        if (record.id == id) return &record;
    }
    return nullptr;
}

bool index_attributes(const BoundarySet& set, TextInput& attributes, AttributeIndex& index, std::FILE* err) {
    index = AttributeIndex{};
    index.record_lines = set.attribute_lines_per_record;
    const char* const base = set.base.c_str();
    set_read_limit(attributes, input_offset(attributes) + FIRST_RECORD_WITHIN);

    OpenRecord record;
    bool open = false;  // a record has begun
    bool guess_told = false;

    // Ends the open record, the last of the file where `at_end`.
    auto close = [&](bool at_end) {
        if (record.header) {
            if (!at_end && record.lines >= DECLARED_LINES_LEAST && record.lines <= DECLARED_LINES_MOST) {
                index.record_lines = static_cast<int>(record.lines);
                index.declared = true;
            }
            return;
        }
        AttributeRecord kept;
        kept.id = record.id;
        kept.lines = record.lines;
        const auto lines = static_cast<std::uint32_t>(index.record_lines);
        const bool quoted = record.name_read && record.name_line.quoted_name;
        if (record.lines == lines)
            kept.form = quoted ? RecordForm::whole : RecordForm::unquoted_name;
        else  // a file cut just after its last name line keeps that name
            kept.form = at_end && quoted && record.lines == lines - 3 ? RecordForm::whole : RecordForm::wrong_length;
        bool name_kept = false;
        if (!record.id_in_range) {
            std::fprintf(err, "*** \"%s\": an attribute record whose ID is out of range is skipped\n", base);
        } else if (find_record(index, record.id) != nullptr) {
            std::fprintf(err, "*** \"%s\": attribute record %lld appears again; the first is kept\n", base, record.id);
        } else {
            if (kept.form == RecordForm::whole) {
                kept.name_start = record.name_start;
                kept.name_size = static_cast<std::uint16_t>(std::min(record.name_line.name_size, NAME_LIMIT));
                kept.name_cut = record.name_line.name_size > NAME_LIMIT;
                name_kept = true;
            }
            add_record(index, kept);
        }
        if (!name_kept) index.names.resize(record.name_start);
    };

    // Begins a record at an ID line.
    auto begin = [&](const AttributeLine& id_line) {
        if (open) close(false);
        const bool first = !open;
        open = true;
        record = OpenRecord{};
        record.header = first && id_line.id_in_range && id_line.id == 0;
        record.id_in_range = id_line.id_in_range;
        record.id = id_line.id;
        record.lines = 1;
        record.name_start = index.names.size();
        if (!record.header) {  // the record length is known from here
            if (!index.declared && !guess_told) {
                std::fprintf(err,
                             "*** \"%s\": the attribute file does not say how many lines a record has; read as %d, "
                             "as its base name says\n",
                             base, index.record_lines);
                guess_told = true;
            }
        }
    };

    AttributeLine before;  // the line before, until the first record is found
    for (;;) {
        // The name line of a record: the fourth from its end, after its ID
        // line and its code lines.
        const bool name_line = open && !record.header && !record.name_read &&
                               record.lines == static_cast<std::uint32_t>(index.record_lines - 4);
        AttributeLine line;
        const std::size_t name_start = index.names.size();
        if (!read_attribute_line(attributes, line, name_line ? &index.names : nullptr, NAME_LIMIT)) break;
        if (!index.found_record) {
            // The first record is an ID line and a quoted line after it,
            // both ended within the bound; what stands before it belongs to
            // no record.
            if (!line.feed && at_read_limit(attributes)) break;
            if (!before.id_line || !line.quoted_name) {
                before = line;
                continue;
            }
            index.found_record = true;
            set_read_limit(attributes, NO_READ_LIMIT);
            begin(before);
        } else if (line.id_line) {
            begin(line);
            continue;
        }
        if (record.lines < UINT32_MAX) ++record.lines;
        if (name_line) {
            record.name_read = true;
            record.name_line = line;
            record.name_start = name_start;
        }
    }
    if (attributes.read_error != 0 || !index.found_record) return false;
    if (open) close(true);
    return true;
}

}  // namespace placelist
