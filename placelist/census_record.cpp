#include "census_record.h"

namespace placelist {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string quoted_field(std::string_view text) {
    constexpr std::size_t SHOWN = 40;
    std::string quoted = "\"";
    quoted.append(text.substr(0, SHOWN));
    quoted += text.size() > SHOWN ? "\"..." : "\"";
    return quoted;
}

std::string CensusListing::record_text(const CensusRecord& record) const {
    const std::string_view geoid = trim_blanks(record.geoid);
    if (!geoid.empty()) return "GEOID " + std::string(geoid.substr(0, 40));
    return std::string(record_kind) + " " + std::to_string(record.number);
}

void CensusListing::report(const std::string& message) const {
    std::fprintf(err, "*** \"%s\": %s\n", label.c_str(), message.c_str());
}

bool CensusListing::place(const CensusRecord& record) {
    const std::string_view name = trim_blanks(record.name);
    if (name.empty()) {
        report(record_text(record) + ": no name; no place line");
        return true;
    }
    // A line end in a name would split its place line in two.
    if (name.find_first_of("\r\n") != std::string_view::npos) {
        report(record_text(record) + ": its name holds a line end; no place line");
        return true;
    }
    Degrees latitude, longitude;
    const bool read = read_degrees(record.latitude, latitude) && read_degrees(record.longitude, longitude);
    if (!read || !on_the_earth(longitude.value, latitude.value)) {
        report(record_text(record) + (read ? ": its point is out of range (" : ": its point cannot be read (") +
               latitude_column + " " + quoted_field(trim_blanks(record.latitude)) + ", " + longitude_column + " " +
               quoted_field(trim_blanks(record.longitude)) + "); no place line");
        return true;
    }
    if (compose_place(line, name, encoding, latitude, longitude, format) != 0) ++replaced_names;
    output_error = write_line(out, line);
    return output_error == 0;
}

void CensusListing::finish() const {
    if (replaced_names == 0) return;
    report(std::to_string(replaced_names) + (replaced_names == 1 ? " name holds" : " names hold") +
           " characters that Latin-1 cannot: each is written as \"?\" (--utf8 writes them as they are)");
}

}  // namespace placelist
