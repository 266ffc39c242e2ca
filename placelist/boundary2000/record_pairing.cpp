#include "boundary2000/record_pairing.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "message_text.h"

namespace placelist {

namespace {

// Writes a record's place line. Names in the 2000 files are Latin-1.
int write_place(std::FILE* out, std::string_view name, double x, double y, const PlaceFormat& format,
                std::string& line) {
    line.clear();
    compose_place(line, name, TextEncoding::latin1, degrees_of(y), degrees_of(x), format);
    return write_line(out, line);
}

// Some messages come once per record: a coordinate record with no
// attribute record, or an attribute record with no coordinate record. A
// cut or mismatched file would give one such message for every record. So
// only the first TOLD_OF_A_KIND of each kind are shown; the rest are
// counted in one line after the set is read.
constexpr std::size_t TOLD_OF_A_KIND = 10;

// How many bytes of an ID a message shows; a longer ID gets "..." after
// them.
constexpr std::size_t SHOWN_ID_MOST = INTEGER_TEXT_KEPT - 1;

// Walks the coordinate records of one set, pairing each with the attribute
// record of the same ID.
struct Walk {
    const BoundarySet& set;
    AttributeIndex& index;
    std::FILE* out;
    Report& report;  // a failed write it finds is found again by the next place line, or at the end of the run
    const PlaceFormat& format;
    std::string line;  // the place line being written
    int output_error = 0;
    std::size_t without_attributes = 0;  // coordinate records without an attribute record

    // Handles coordinate record `id`. Its label point is (x, y) if
    // `has_label`.
    void pair(long long id, bool has_label, double x, double y) {
        const char* const base = set.base.c_str();
        AttributeRecord* record = find_record(index, id);
        if (record == nullptr) {
            if (++without_attributes <= TOLD_OF_A_KIND) tell(report, base, "no attribute record for ID %lld", id);
            return;
        }
        if (record->paired) {
            tell(report, base, "coordinate record %lld appears again; the first is kept", id);
            return;
        }
        record->paired = true;
        switch (record->form) {
        case RecordForm::whole: break;
        case RecordForm::wrong_length:
            tell(report, base, "attribute record %lld has %lu line%s, not %d; its place is left out", id,
                         static_cast<unsigned long>(record->lines), record->lines == 1 ? "" : "s", index.record_lines);
            return;
        case RecordForm::unquoted_name:
            tell(report, base, "the name line of attribute record %lld is not a quoted name; its place is left out",
                          id);
            return;
        case RecordForm::control_character: {
            // Worded as every reader words it: the character, or a line end.
            const std::string_view name = record_name(index, *record);
            const char c = name[control_character_at(name)];
            if (c == '\r' || c == '\n')
                tell(report, base, "the name of attribute record %lld holds a line end; its place is left out",
                     id);
            else
                tell(report, base, "the name of attribute record %lld holds a control character (%s); its place is left out",
                      id, common::printable_text(std::string_view(&c, 1)).c_str());
            return;
        }
        }
        const std::string_view name = record_name(index, *record);
        if (name.empty() || name[0] == ' ') return;  // an unnamed polygon: no place
        if (!has_label) {
            tell(report, base, "the label point of ID %lld cannot be read", id);
            return;
        }
        if (!on_the_earth(x, y)) {
            tell(report, base, "the label point of ID %lld is out of range: longitude %.10g, latitude %.10g",
                          id, x, y);
            return;
        }
        if (record->name_cut)
            tell(report, base, "the name of attribute record %lld is cut to %zu bytes", id, NAME_LIMIT);
        output_error = write_place(out, name, x, y, format, line);
    }

    // A coordinate record whose ID `text` is outside 64 bits, so no
    // attribute record can match it: it gives no place.
    void refuse_id(const std::string& text) const {
        tell(report, set.base, "the ID of coordinate record %s is out of range; its place is left out",
              common::printable_prefix(text, SHOWN_ID_MOST).c_str());
    }

    // Reports the attribute records that no coordinate record took, and
    // counts the messages of each kind beyond the first ones shown.
    void finish() const {
        const char* const base = set.base.c_str();
        if (without_attributes > TOLD_OF_A_KIND)
            tell(report, base, "and %zu more coordinate records without an attribute record",
                 without_attributes - TOLD_OF_A_KIND);
        std::size_t unpaired = 0;
        for (const AttributeRecord& record : index.records)
            if (!record.paired && ++unpaired <= TOLD_OF_A_KIND)
                tell(report, base, "attribute record %lld has no coordinate record", record.id);
        if (unpaired > TOLD_OF_A_KIND)
            tell(report, base, "and %zu more attribute records without a coordinate record",
                 unpaired - TOLD_OF_A_KIND);
    }
};

void report_read_error(Report& report, const std::string& name, int error) {
    tell(report, name, "%s", std::strerror(error));
}

// Refuses a file that holds no record, or none within its first bytes.
void refuse(Report& report, const std::string& name, const char* kind, bool within_bound) {
    if (within_bound)
        tell(report, name, "not %s: no record in its first %llu MiB", kind,
                     static_cast<unsigned long long>(FIRST_RECORD_WITHIN >> 20));
    else
        tell(report, name, "not %s: it holds no record", kind);
}

}  // namespace

PairingResult pair_inputs(const BoundarySet& set, common::ByteStream& coordinates, common::ByteStream& attributes, std::FILE* out,
                          Report& report, const PlaceFormat& format) {
    PairingResult result;
    AttributeIndex index;
    if (!index_attributes(set, attributes, index, report)) {
        if (attributes.failure.error != 0)
            report_read_error(report, set.attribute_name, attributes.failure.error);
        else
            refuse(report, set.attribute_name, "an attribute file", at_stream_limit(attributes));
        result.failed = true;
        return result;
    }
    attributes.storage.reset();  // read to its end: its buffer goes before the coordinates fill theirs
    attributes.next = attributes.end = nullptr;

    // One forward pass over the coordinate file. Until a first record (an
    // ID and its label point) is read, reading stops at the bound. IDs
    // without a label point before that first record wait; they are
    // reported only once the file proves to be a coordinate file.
    Walk walk{set, index, out, report, format, {}, 0};
    set_stream_limit(coordinates, stream_offset(coordinates) + FIRST_RECORD_WITHIN);
    bool found = false;
    bool cut = false;  // the file ends inside a record, before its END
    std::string last_id;  // the ID of the record the file is cut in
    // A waiting ID: its value if in range, else its text.
    struct Waiting {
        long long id;
        std::string text;
    };
    std::vector<Waiting> waiting;
    std::string id_text;
    for (;;) {
        long long id = 0;
        const ScanResult id_read = scan_integer(coordinates, id, &id_text);
        if (id_read == ScanResult::end_of_input) break;
        if (id_read == ScanResult::number || id_read == ScanResult::out_of_range) {
            const bool in_range = id_read == ScanResult::number;
            bool has_label = true;
            double x = 0, y = 0;
            if (id != NO_ATTRIBUTE_ID || !in_range)
                has_label = scan_real(coordinates, x) == ScanResult::number && scan_real(coordinates, y) == ScanResult::number;
            if (coordinates.failure.error != 0) break;
            if (has_label && !found) {
                found = true;
                set_stream_limit(coordinates, common::NO_STREAM_LIMIT);
                for (const Waiting& earlier : waiting) {
                    if (earlier.text.empty())
                        walk.pair(earlier.id, false, 0, 0);
                    else
                        walk.refuse_id(earlier.text);
                }
                waiting = {};
            }
            if (!found) {
                waiting.push_back(Waiting{id, in_range ? std::string() : id_text});
            } else if (!in_range) {
                walk.refuse_id(id_text);
            } else if (id != NO_ATTRIBUTE_ID) {
                walk.pair(id, has_label, x, y);
                if (walk.output_error != 0) {
                    result.output_error = walk.output_error;
                    return result;
                }
            }
        }
        if (!skip_to_end_word(coordinates)) {
            cut = id_read != ScanResult::no_number && found && coordinates.failure.error == 0;
            last_id = id_read == ScanResult::out_of_range ? common::printable_prefix(id_text, SHOWN_ID_MOST) : std::to_string(id);
            break;
        }
    }
    if (coordinates.failure.error != 0) {
        report_read_error(report, set.coordinate_name, coordinates.failure.error);
        result.failed = true;
    } else if (!found) {
        refuse(report, set.coordinate_name, "a coordinate file", at_stream_limit(coordinates));
        result.failed = true;
    } else {
        if (cut) {
            tell(report, set.coordinate_name, "the file ends inside the outline of ID %s, before its END: it is cut short",
                  last_id.c_str());
            result.failed = true;
        }
        walk.finish();
    }
    return result;
}

PairingResult pair_records(BoundarySet& set, std::FILE* out, Report& report, const PlaceFormat& format) {
    common::ByteStream coordinates, attributes;
    open_stream(coordinates, set.coordinate, common::LimitRule::read_no_further);
    open_stream(attributes, set.attribute, common::LimitRule::read_no_further);
    return pair_inputs(set, coordinates, attributes, out, report, format);
}

}  // namespace placelist
