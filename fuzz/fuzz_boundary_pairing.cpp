// The boundary record pairing on two arbitrary byte strings, the
// coordinate file and the attribute file: the input's first two bytes say
// where the one ends, the third whether the set is a cs set (bit 0) or an
// st set (bit 1). The block search for END words must agree with the
// word-at-a-time one with every instruction set, and the pairing by ID must
// not depend on the order of the attribute records: the same set with its
// attribute records reversed gives the same place lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "cli/console_report.h"
#include "boundary2000/attribute_index.h"
#include "boundary2000/file_words.h"
#include "boundary2000/boundary_set.h"
#include "boundary2000/record_pairing.h"

namespace {

using placelist::Instructions;

std::vector<std::size_t> end_words(const std::uint8_t* data, std::size_t size, const Instructions* instructions) {
    placelist::TextInput input;
    placelist::open_input(input, data, size);
    std::vector<std::size_t> found;
    while (instructions == nullptr ? placelist::skip_to_end_word_by_words(input)
                                   : placelist::words_detail::skip_to_end_word_with(input, *instructions))
        found.push_back(static_cast<std::size_t>(input.next - data));
    return found;
}

// The place lines of the set, and whether it failed.
std::string places_of(const placelist::BoundarySet& set, const std::uint8_t* coordinates, std::size_t coordinate_size,
                      const std::string& attributes, bool& failed) {
    placelist::TextInput coordinate_input, attribute_input;
    placelist::open_input(coordinate_input, coordinates, coordinate_size);
    placelist::open_input(attribute_input, reinterpret_cast<const std::uint8_t*>(attributes.data()), attributes.size());
    fixtures::MemoryStream out;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    placelist::ConsoleReport report(out.file(), sink);
    failed = placelist::pair_inputs(set, coordinate_input, attribute_input, out.file(), report).failed;
    return out.text();
}

// The attribute file with its records, those after the header, in reverse
// order; false where the file is not a header and whole, distinct records.
bool reversed_records(const placelist::BoundarySet& set, const std::string& attributes, std::string& reversed) {
    placelist::TextInput input;
    placelist::open_input(input, reinterpret_cast<const std::uint8_t*>(attributes.data()), attributes.size());
    placelist::AttributeIndex index;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    placelist::ConsoleReport report(stdout, sink);
    if (!placelist::index_attributes(set, input, index, report)) return false;
    // Split at the ID lines; every record must end with a line feed.
    if (attributes.empty() || attributes.back() != '\n') return false;
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t at = 0; at < attributes.size();) {
        const std::size_t end = attributes.find('\n', at) + 1;
        placelist::TextInput line_input;
        placelist::open_input(line_input, reinterpret_cast<const std::uint8_t*>(attributes.data()) + at, end - at);
        placelist::AttributeLine line;
        placelist::read_attribute_line(line_input, line);
        if (line.id_line && at > start) {
            records.push_back(attributes.substr(start, at - start));
            start = at;
        }
        at = end;
    }
    records.push_back(attributes.substr(start));
    // The first record is the header, and every other one is indexed,
    // whole and of the record length, wherever it stands.
    if (records.size() < 3 || !index.declared || index.records.size() + 1 != records.size()) return false;
    for (const placelist::AttributeRecord& record : index.records)
        if (record.form != placelist::RecordForm::whole || record.lines != static_cast<std::uint32_t>(index.record_lines))
            return false;
    reversed = records[0];
    for (std::size_t i = records.size(); i-- > 1;) reversed += records[i];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::size_t split = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8) % (size - 2);
    const std::uint8_t* coordinates = data + 3;
    const std::string attributes(reinterpret_cast<const char*>(coordinates + split), size - 3 - split);
    const placelist::BoundarySet set =
        placelist::make_boundary_set((data[2] & 1) != 0 ? "cs34" : (data[2] & 2) != 0 ? "st34" : "pl34");

    bool failed = false;
    const std::string lines = places_of(set, coordinates, split, attributes, failed);

    const std::vector<std::size_t> by_words = end_words(coordinates, split, nullptr);
    for (Instructions instructions : placelist::ALL_INSTRUCTIONS)
        if (placelist::instructions_available(instructions) && end_words(coordinates, split, &instructions) != by_words)
            std::abort();

    std::string reversed;
    if (!failed && reversed_records(set, attributes, reversed)) {
        bool reversed_failed = false;
        if (places_of(set, coordinates, split, reversed, reversed_failed) != lines || reversed_failed) std::abort();
    }
    return 0;
}
