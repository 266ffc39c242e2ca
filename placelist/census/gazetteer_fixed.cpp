#include "census/gazetteer_fixed.h"

#include <cstring>
#include <string>

#include "place/place_line.h"

namespace placelist {

namespace {

constexpr FixedLayout LAYOUTS[] = {
    {"a 2000 Gazetteer place file", 164, 3, 9, 10, 73, 144, 153, 154, 164},
    {"a 2000 Gazetteer county file", 162, 3, 7, 8, 71, 142, 151, 152, 162},
};

std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
    return line.substr(first - 1, last - first + 1);
}

std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

const FixedLayout* fixed_layout_of(std::string_view line) {
    line = without_carriage_return(line);
    for (const FixedLayout& layout : LAYOUTS) {
        if (line.size() != layout.length) continue;
        if (!(line[0] >= 'A' && line[0] <= 'Z' && line[1] >= 'A' && line[1] <= 'Z')) continue;
        bool digits = true;
        for (const char c : columns(line, layout.code_first, layout.code_last)) digits = digits && c >= '0' && c <= '9';
        Degrees latitude, longitude;
        if (digits && read_degrees(columns(line, layout.latitude_first, layout.latitude_last), latitude) &&
            read_degrees(columns(line, layout.longitude_first, layout.longitude_last), longitude) &&
            on_the_earth(longitude, latitude))
            return &layout;
    }
    return nullptr;
}

FileResult list_fixed_width(common::ByteStream& input, const FixedLayout& layout, char line_end, CensusListing& listing) {
    FileResult result;
    listing.encoding = TextEncoding::latin1;
    listing.latitude_column = "INTPTLAT";
    listing.longitude_column = "INTPTLONG";
    const bool streamed = common::is_streamed(input);
    auto find_end = [&]() {
        return static_cast<const unsigned char*>(std::memchr(input.next, line_end, static_cast<std::size_t>(input.end - input.next)));
    };
    std::size_t number = 0;
    for (;;) {
        if (input.next == input.end && fill_stream(input, 1) == 0) break;
        const unsigned char* feed = find_end();
        if (feed == nullptr) {
            const std::size_t held = fill_stream(input, common::STREAM_BUFFER_SIZE);
            feed = find_end();
            if (feed == nullptr && streamed && held >= common::STREAM_BUFFER_SIZE) {
                ++number;
                listing.report("line " + std::to_string(number) + ": longer than " + std::to_string(common::STREAM_BUFFER_SIZE >> 10) +
                               " KiB, which no record is; no place line");
                for (;;) {
                    input.next = input.end;
                    if (fill_stream(input, 1) == 0) break;
                    if ((feed = find_end()) != nullptr) {
                        input.next = feed + 1;
                        break;
                    }
                }
                continue;
            }
            if (feed == nullptr) feed = input.end;  // the last line, without its line end
        }
        ++number;
        std::string_view line(reinterpret_cast<const char*>(input.next), static_cast<std::size_t>(feed - input.next));
        input.next = feed < input.end ? feed + 1 : feed;
        if (line_end == '\n') line = without_carriage_return(line);
        if (trim_blanks(line).empty()) continue;  // a blank line holds no record
        if (line.size() != layout.length) {
            listing.report("line " + std::to_string(number) + ": " + std::to_string(line.size()) +
                           (line.size() == 1 ? " character where a record of " : " characters where a record of ") +
                           layout.what + " has " + std::to_string(layout.length) + "; no place line");
            continue;
        }
        CensusRecord record;
        record.name = columns(line, layout.name_first, layout.name_last);
        record.latitude = columns(line, layout.latitude_first, layout.latitude_last);
        record.longitude = columns(line, layout.longitude_first, layout.longitude_last);
        record.geoid = columns(line, layout.code_first, layout.code_last);
        record.number = number;
        if (!listing.place(record)) {
            result.output_error = listing.output_error;
            return result;
        }
    }
    if (!listing.finish()) result.output_error = listing.output_error;
    result.failed = input.failure.error != 0;
    return result;
}

}  // namespace placelist
