#include "text_names.h"

#include <strings.h>

namespace common {

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool ends_with_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

std::string last_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quoted_names(const std::vector<std::string>& names, std::size_t shown_at_most) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < shown_at_most; ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += "\"" + names[i] + "\"";
    }
    if (names.size() > shown_at_most) text += " and " + std::to_string(names.size() - shown_at_most) + " more";
    return text;
}

}  // namespace common
