// What every place line a harness sees must be.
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

}  // namespace fuzz_checks
