// What every place line, CSV record and GeoJSON feature a harness sees
// must be.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_checks {

// Every line: a name without a line end, ", ", two numbers of six decimals.
inline void check_place_lines(const std::string& out) {
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        if (end == std::string::npos) std::abort();
        const std::string_view line(out.data() + start, end - start);
        const std::size_t last = line.rfind(", ");
        const std::size_t first =
            last == std::string_view::npos || last == 0 ? std::string_view::npos : line.rfind(", ", last - 1);
        if (first == std::string_view::npos || first == 0 || line.find('\r') != std::string_view::npos) std::abort();
        for (const std::string_view number : {line.substr(first + 2, last - first - 2), line.substr(last + 2)}) {
            const std::size_t point = number.find('.');
            if (point == std::string_view::npos || number.size() - point != 7) std::abort();
        }
        start = end + 1;
    }
}

// A number of six decimals, as every form writes one.
inline bool six_decimals(std::string_view number) {
    const std::size_t point = number.find('.');
    return point != std::string_view::npos && point > 0 && number.size() - point == 7;
}

// A CSV document: the header, then records of three fields by RFC 4180's
// rule (a quoted field's quotes doubled), each ended by CR LF, the last
// two numbers of six decimals.
inline void check_csv_records(const std::string& out) {
    const std::string_view header = "name,latitude,longitude\r\n";
    if (out.compare(0, header.size(), header) != 0) std::abort();
    std::size_t at = header.size();
    while (at < out.size()) {
        std::string_view fields[3];
        for (int i = 0; i < 3; ++i) {
            const std::size_t start = at;
            if (out[at] == '"') {
                for (++at;; ++at) {
                    if (at >= out.size()) std::abort();
                    if (out[at] != '"') continue;
                    if (at + 1 < out.size() && out[at + 1] == '"') {
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
            } else {
                while (at < out.size() && out[at] != ',' && out[at] != '\r' && out[at] != '\n' && out[at] != '"') ++at;
            }
            fields[i] = std::string_view(out).substr(start, at - start);
            const std::string_view after = i < 2 ? "," : "\r\n";
            if (out.compare(at, after.size(), after) != 0) std::abort();
            at += after.size();
        }
        if (fields[0].empty() || !six_decimals(fields[1]) || !six_decimals(fields[2])) std::abort();
    }
}

// The JSON string that opens at out[at] (a '"'): no raw control
// character, nor U+2028 or U+2029 (line ends to some readers), each escape
// one of JSON's. Returns the index after it.
inline std::size_t json_string_end(std::string_view out, std::size_t at) {
    for (++at; at < out.size(); ++at) {
        const auto c = static_cast<unsigned char>(out[at]);
        if (c == '"') return at + 1;
        if (c < 0x20) std::abort();
        if (c == 0xE2 && (out.substr(at + 1, 2) == "\x80\xA8" || out.substr(at + 1, 2) == "\x80\xA9")) std::abort();
        if (c != '\\') continue;
        if (++at >= out.size()) std::abort();
        if (out[at] == 'u') {
            if (at + 4 >= out.size()) std::abort();
            for (std::size_t k = 1; k <= 4; ++k)
                if (std::string_view("0123456789abcdefABCDEF").find(out[at + k]) == std::string_view::npos) std::abort();
            at += 4;
        } else if (std::string_view("\"\\/bfnrt").find(out[at]) == std::string_view::npos) {
            std::abort();
        }
    }
    std::abort();
}

// A GeoJSON document, closed or not: its opening line, then a Point
// feature a line, every line but the last ended by a comma, the
// coordinates two numbers of six decimals, the strings well formed.
inline void check_geojson_features(std::string out) {
    const std::string_view start = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    if (out.compare(0, start.size(), start) != 0) std::abort();
    out.erase(0, start.size());
    if (out.ends_with("\n]}\n")) out.resize(out.size() - 4);
    else if (out == "]}\n") out.clear();
    const std::string_view opening = "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[";
    const std::string_view closing = "]},\"properties\":{\"name\":";
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string_view line = std::string_view(out).substr(at, end - at);
        if (end < out.size()) {
            if (!line.ends_with(",")) std::abort();
            line.remove_suffix(1);
        }
        if (!line.starts_with(opening) || !line.ends_with("}}")) std::abort();
        const std::size_t numbers_end = line.find(']');
        const std::string_view numbers = line.substr(opening.size(), numbers_end - opening.size());
        const std::size_t comma = numbers.find(',');
        if (comma == std::string_view::npos || !six_decimals(numbers.substr(0, comma)) || !six_decimals(numbers.substr(comma + 1)))
            std::abort();
        if (line.compare(numbers_end, closing.size(), closing) != 0) std::abort();
        // "name":"...", then ,"KEY":"..." pairs, then the closing braces.
        std::size_t p = json_string_end(line, numbers_end + closing.size());
        while (p < line.size() && line[p] == ',') {
            if (p + 1 >= line.size() || line[p + 1] != '"') std::abort();
            p = json_string_end(line, p + 1);
            if (p >= line.size() || line[p] != ':' || p + 1 >= line.size() || line[p + 1] != '"') std::abort();
            p = json_string_end(line, p + 1);
        }
        if (line.substr(p) != "}}") std::abort();
        at = end + 1;
    }
}

}  // namespace fuzz_checks
