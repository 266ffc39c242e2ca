#include "gazetteer.h"

#include <cstring>

namespace placelist {

namespace {

// Calls `each(index, field)` for the fields of a tab-separated line;
// returns the number of fields.
template <class Each>
std::size_t for_each_field(std::string_view line, Each each) {
    const char* p = line.data();
    const char* const end = p + line.size();
    std::size_t index = 0;
    for (;;) {
        const auto* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
        const char* const stop = tab != nullptr ? tab : end;
        each(index++, std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (tab == nullptr) return index;
        p = tab + 1;
    }
}

std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

HeaderKind read_gazetteer_header(std::string_view line, GazetteerColumns& columns, std::string& missing) {
    columns = GazetteerColumns{};
    missing.clear();
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = without_carriage_return(line);
    columns.count = for_each_field(line, [&](std::size_t index, std::string_view field) {
        field = trim_blanks(field);
        auto take = [&](std::size_t& column) {
            if (column == NO_COLUMN) column = index;
        };
        if (field == "NAME") take(columns.name);
        else if (field == "INTPTLAT") take(columns.latitude);
        else if (field == "GEOID") take(columns.geoid);
        else if ((field == "INTPTLONG" || field == "INTPTLON") && columns.longitude == NO_COLUMN) {
            columns.longitude = index;
            columns.longitude_name = field;
        }
    });
    if (columns.name != NO_COLUMN && columns.latitude != NO_COLUMN && columns.longitude != NO_COLUMN)
        return HeaderKind::gazetteer;
    const bool named = columns.name != NO_COLUMN || columns.geoid != NO_COLUMN || columns.latitude != NO_COLUMN ||
                       columns.longitude != NO_COLUMN;
    if (columns.count < 2 || !named) return HeaderKind::none;
    for (const auto& [column, text] : {std::pair{columns.name, "NAME"}, std::pair{columns.latitude, "INTPTLAT"},
                                       std::pair{columns.longitude, "INTPTLONG"}})
        if (column == NO_COLUMN) missing += std::string(missing.empty() ? "" : ", ") + text;
    return HeaderKind::other_columns;
}

void gazetteer_detail::split_record(std::string_view line, const GazetteerColumns& columns, RecordFields& fields) {
    CensusRecord& record = fields.record;
    record = CensusRecord{};
    fields.count = for_each_field(line, [&](std::size_t index, std::string_view field) {
        if (index == columns.name) record.name = field;
        else if (index == columns.latitude) record.latitude = field;
        else if (index == columns.longitude) record.longitude = field;
        if (index == columns.geoid) record.geoid = field;
    });
}

FileResult list_gazetteer(TextInput& input, const GazetteerColumns& columns, CensusListing& listing) {
    FileResult result;
    listing.longitude_column = columns.longitude_name;
    listing.encoding = TextEncoding::utf8;  // where a name is valid UTF-8; else Latin-1
    const bool streamed = input.file != nullptr || input.read != nullptr;
    gazetteer_detail::RecordFields fields;
    std::size_t number = 1;  // the header's line
    for (;;) {
        if (input.next == input.end && fill_input(input, 1) == 0) break;
        auto find_feed = [&] {
            return static_cast<const unsigned char*>(
                std::memchr(input.next, '\n', static_cast<std::size_t>(input.end - input.next)));
        };
        const unsigned char* feed = find_feed();
        if (feed == nullptr) {
            const std::size_t held = fill_input(input, INPUT_BUFFER_SIZE);
            feed = find_feed();
            if (feed == nullptr && streamed && held >= INPUT_BUFFER_SIZE) {
                ++number;
                listing.report("line " + std::to_string(number) + ": longer than " +
                               std::to_string(INPUT_BUFFER_SIZE >> 10) + " KiB, which no record is; no place line");
                for (;;) {
                    input.next = input.end;
                    if (fill_input(input, 1) == 0) break;
                    if ((feed = find_feed()) != nullptr) {
                        input.next = feed + 1;
                        break;
                    }
                }
                continue;
            }
            if (feed == nullptr) feed = input.end;  // the last line, without its line feed
        }
        ++number;
        const std::string_view line =
            without_carriage_return(std::string_view(reinterpret_cast<const char*>(input.next), static_cast<std::size_t>(feed - input.next)));
        input.next = feed < input.end ? feed + 1 : feed;
        if (trim_blanks(line).empty()) continue;  // a blank line holds no record
        gazetteer_detail::split_record(line, columns, fields);
        fields.record.number = number;
        if (fields.count != columns.count) {
            std::string geoid = std::string(trim_blanks(fields.record.geoid).substr(0, 40));
            listing.report("line " + std::to_string(number) + (geoid.empty() ? "" : " (GEOID " + geoid + ")") + ": " +
                           std::to_string(fields.count) + (fields.count == 1 ? " field" : " fields") +
                           " where the header names " + std::to_string(columns.count) + "; no place line");
            continue;
        }
        if (!listing.place(fields.record)) {
            result.output_error = listing.output_error;
            return result;
        }
    }
    listing.finish();
    result.failed = input.read_error != 0;
    return result;
}

}  // namespace placelist
