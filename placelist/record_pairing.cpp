#include "record_pairing.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace placelist {

namespace {

// One attribute record, as far as it was read.
struct AttributeRecord {
    bool present = false;    // its ID line was read
    bool has_id = false;     // and held a number
    long long id = 0;
    bool has_name = false;   // its name line was read
    bool name_cut = false;   // the name was longer than NAME_LIMIT
    std::string name;
};

// The ID line ("%ld" of its start), 2 code lines (3 in a cs set), the name
// line, 3 more lines.
void read_attribute_record(TextInput& input, const BoundarySet& set, AttributeRecord& record) {
    record = AttributeRecord{};
    std::string id_line;
    record.present = read_line_start(input, id_line, 64);
    if (!record.present) return;
    char* stop = nullptr;
    errno = 0;
    record.id = std::strtoll(id_line.c_str(), &stop, 10);
    record.has_id = stop != id_line.c_str() && errno != ERANGE;
    for (int i = 0; i < set.attribute_lines_per_record - 5; ++i) skip_line(input);
    record.has_name = read_name_line(input, record.name, record.name_cut);
    for (int i = 0; i < 3; ++i) skip_line(input);
}

// "%s, %f, %f\n" of the name, the latitude and the west-positive longitude.
// std::to_chars with six fixed decimals writes what "%f" writes, rounding
// included, at a fraction of the cost.
void write_place(std::FILE* out, const std::string& name, double x, double y) {
    char numbers[2 * 320 + 8];  // room for the longest "%f" of a double, twice
    char* end = numbers;
    for (double value : {y, -x}) {
        *end++ = ',';
        *end++ = ' ';
        end = std::to_chars(end, numbers + sizeof numbers, value, std::chars_format::fixed, 6).ptr;
    }
    *end++ = '\n';
    std::fwrite(name.data(), 1, name.size(), out);
    std::fwrite(numbers, 1, static_cast<std::size_t>(end - numbers), out);
}

// The walk over one set, keeping the attribute record read ahead of the
// coordinate record it belongs to.
struct Walk {
    const BoundarySet& set;
    TextInput& attributes;
    std::FILE* out;
    std::FILE* err;
    AttributeRecord ahead;
    bool holding = false;  // `ahead` waits for its coordinate record

    void warn_unpaired_coordinate(long long id) const {
        std::fprintf(err, "*** \"%s\": no attribute record for ID %lld\n", set.base.c_str(), id);
    }

    // Drops `ahead`, telling of it.
    void drop_ahead() {
        if (ahead.has_id)
            std::fprintf(err, "*** \"%s\": attribute record %lld has no coordinate record\n", set.base.c_str(), ahead.id);
        else
            std::fprintf(err, "*** \"%s\": attribute record without an ID skipped\n", set.base.c_str());
        holding = false;
    }

    // Pairs coordinate record `id`. IDs ascend in both files, so a lower
    // attribute ID is an attribute record with no coordinate record, and a
    // higher one belongs to a later coordinate record.
    void pair(long long id, bool has_label, double x, double y) {
        for (;;) {
            if (!holding) {
                read_attribute_record(attributes, set, ahead);
                if (attributes.read_error != 0) return;
                if (!ahead.present) {
                    warn_unpaired_coordinate(id);
                    return;
                }
                holding = true;
            }
            if (!ahead.has_id || ahead.id < id) {
                drop_ahead();
                continue;
            }
            if (ahead.id > id) {
                warn_unpaired_coordinate(id);
                return;
            }
            holding = false;
            bool named = ahead.has_name && !ahead.name.empty() && ahead.name[0] != ' ';
            if (named && has_label) {
                if (ahead.name_cut)
                    std::fprintf(err, "*** \"%s\": the name of attribute record %lld is cut to %zu bytes\n",
                                 set.base.c_str(), id, NAME_LIMIT);
                write_place(out, ahead.name, x, y);
            }
            return;
        }
    }

    // Tells of the attribute records left once the coordinates end.
    void finish() {
        for (;;) {
            if (!holding) {
                read_attribute_record(attributes, set, ahead);
                if (!ahead.present || attributes.read_error != 0) return;
                holding = true;
            }
            if (ahead.has_id) drop_ahead();
            holding = false;
        }
    }
};

void report_read_error(std::FILE* err, const std::string& name, int error) {
    std::fprintf(err, "*** \"%s\": %s\n", name.c_str(), std::strerror(error));
}

}  // namespace

void pair_inputs(const BoundarySet& set, TextInput& coordinates, TextInput& attributes, std::FILE* out,
                 std::FILE* err) {
    for (int i = 0; i < set.attribute_lines_per_record; ++i) skip_line(attributes);
    Walk walk{set, attributes, out, err, {}, false};

    for (;;) {
        long long id = 0;
        ScanResult id_read = scan_integer(coordinates, id);
        if (id_read == ScanResult::end_of_input) break;
        if (id_read == ScanResult::number && id != NO_ATTRIBUTE_ID) {
            double x = 0, y = 0;
            bool has_label = scan_real(coordinates, x) == ScanResult::number &&
                             scan_real(coordinates, y) == ScanResult::number;
            if (coordinates.read_error != 0) break;
            walk.pair(id, has_label, x, y);
            if (attributes.read_error != 0) break;
        }
        if (!skip_to_end_word(coordinates)) break;
    }
    if (coordinates.read_error == 0 && attributes.read_error == 0) walk.finish();

    if (coordinates.read_error != 0) report_read_error(err, set.coordinate_name, coordinates.read_error);
    if (attributes.read_error != 0) report_read_error(err, set.attribute_name, attributes.read_error);
}

void pair_records(BoundarySet& set, std::FILE* out, std::FILE* err) {
    TextInput coordinates, attributes;
    open_input(coordinates, set.coordinate);
    open_input(attributes, set.attribute);
    pair_inputs(set, coordinates, attributes, out, err);
}

}  // namespace placelist
