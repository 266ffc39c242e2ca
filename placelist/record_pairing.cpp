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

// A record of `lines` lines: the ID line ("%ld" of its start), code lines
// (2 in a place set, 3 in a cs set, 1 in a state set), the name line, 3
// more lines.
void read_attribute_record(TextInput& input, int lines, AttributeRecord& record) {
    record = AttributeRecord{};
    std::string id_line;
    record.present = read_line_start(input, id_line, 64);
    if (!record.present) return;
    char* stop = nullptr;
    errno = 0;
    record.id = std::strtoll(id_line.c_str(), &stop, 10);
    record.has_id = stop != id_line.c_str() && errno != ERANGE;
    for (int i = 0; i < lines - 5; ++i) skip_line(input);
    record.has_name = read_name_line(input, record.name, record.name_cut);
    for (int i = 0; i < 3; ++i) skip_line(input);
}

// The name in UTF-8: Latin-1 maps to it one to one.
void append_utf8(std::string& text, const std::string& latin1) {
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
}

// "%s, %f, %f\n" of the name, the latitude and the west-positive longitude.
// std::to_chars with six fixed decimals writes what "%f" writes, rounding
// included, at a fraction of the cost. Returns 0 or the errno of a failed
// write.
int write_place(std::FILE* out, const std::string& name, double x, double y, const PlaceFormat& format) {
    char numbers[2 * 320 + 8];  // room for the longest "%f" of a double, twice
    char* end = numbers;
    for (double value : {y, -x}) {
        *end++ = ',';
        *end++ = ' ';
        end = std::to_chars(end, numbers + sizeof numbers, value, std::chars_format::fixed, 6).ptr;
    }
    *end++ = '\n';
    const std::string* text = &name;
    std::string converted;
    if (format.utf8) {
        append_utf8(converted, name);
        text = &converted;
    }
    errno = 0;
    const auto length = static_cast<std::size_t>(end - numbers);
    if (std::fwrite(text->data(), 1, text->size(), out) != text->size() || std::fwrite(numbers, 1, length, out) != length)
        return errno != 0 ? errno : EIO;
    return 0;
}

// The walk over one set, keeping the attribute record read ahead of the
// coordinate record it belongs to.
struct Walk {
    const BoundarySet& set;
    int lines;  // a record's
    TextInput& attributes;
    std::FILE* out;
    std::FILE* err;
    const PlaceFormat& format;
    AttributeRecord ahead;
    bool holding = false;  // `ahead` waits for its coordinate record
    int output_error = 0;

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
                read_attribute_record(attributes, lines, ahead);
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
            if (named && !has_label)
                std::fprintf(err, "*** \"%s\": the label point of ID %lld cannot be read\n", set.base.c_str(), id);
            if (named && has_label) {
                if (ahead.name_cut)
                    std::fprintf(err, "*** \"%s\": the name of attribute record %lld is cut to %zu bytes\n",
                                 set.base.c_str(), id, NAME_LIMIT);
                output_error = write_place(out, ahead.name, x, y, format);
            }
            return;
        }
    }

    // Tells of the attribute records left once the coordinates end.
    void finish() {
        for (;;) {
            if (!holding) {
                read_attribute_record(attributes, lines, ahead);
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

namespace {

// A line of the buffer from `p`: where it ends (at its line feed or at
// `end`), and whether it holds nothing but an integer.
const unsigned char* line_end(const unsigned char* p, const unsigned char* end, bool& integer_only) {
    const unsigned char* q = p;
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const unsigned char* digits = q;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    integer_only = q > digits;
    while (q < end && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
    if (q < end && *q != '\n') integer_only = false;
    while (q < end && *q != '\n') ++q;
    return q;
}

}  // namespace

int declared_record_lines(TextInput& attributes) {
    const std::size_t held = fill_input(attributes, 16384);
    const unsigned char* p = attributes.next;
    const unsigned char* const end = p + held;
    for (int line = 0; line <= DECLARED_LINES_MOST && p < end; ++line) {
        bool integer_only = false;
        const unsigned char* stop = line_end(p, end, integer_only);
        if (stop == end) return 0;  // a line the buffer does not hold whole, or the file's last
        if (line > 0 && integer_only) return line >= DECLARED_LINES_LEAST ? line : 0;
        p = stop + 1;
    }
    return 0;
}

int pair_inputs(const BoundarySet& set, TextInput& coordinates, TextInput& attributes, std::FILE* out, std::FILE* err,
                const PlaceFormat& format) {
    int lines = set.attribute_lines_per_record;
    if (const int declared = declared_record_lines(attributes); declared != 0 && declared != lines) {
        std::fprintf(err, "*** \"%s\": the attribute file has %d lines a record, not the %d of its base name; read as %d\n",
                     set.base.c_str(), declared, lines, declared);
        lines = declared;
    }
    for (int i = 0; i < lines; ++i) skip_line(attributes);
    Walk walk{set, lines, attributes, out, err, format, {}, false, 0};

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
            if (attributes.read_error != 0 || walk.output_error != 0) break;
        }
        if (!skip_to_end_word(coordinates)) break;
    }
    if (walk.output_error != 0) return walk.output_error;
    if (coordinates.read_error == 0 && attributes.read_error == 0) walk.finish();

    if (coordinates.read_error != 0) report_read_error(err, set.coordinate_name, coordinates.read_error);
    if (attributes.read_error != 0) report_read_error(err, set.attribute_name, attributes.read_error);
    return 0;
}

int pair_records(BoundarySet& set, std::FILE* out, std::FILE* err, const PlaceFormat& format) {
    TextInput coordinates, attributes;
    open_input(coordinates, set.coordinate);
    open_input(attributes, set.attribute);
    return pair_inputs(set, coordinates, attributes, out, err, format);
}

}  // namespace placelist
