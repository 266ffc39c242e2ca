#include "cli/console_report.h"

#include <string>

#include "place/place_line.h"

namespace placelist {

int ConsoleReport::message(std::string_view name, std::string_view text) {
    const int error = flush_output(out);
    std::string framed;
    framed.reserve(name.size() + text.size() + 8);
    framed.append("*** \"").append(name).append("\": ").append(text).append("\n");
    std::fwrite(framed.data(), 1, framed.size(), err);
    return error;
}

}  // namespace placelist
