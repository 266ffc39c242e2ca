#include "text_names.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::string directory_text(const std::string& program, const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return "a directory: name the files in it (" + program + " " + (folder == "/" ? "" : folder) + "/*)";
}

std::string open_failure_text(int error) { return error == ENOENT ? "File Not Found!" : std::strerror(error); }

std::string quoted_names(const std::vector<std::string>& names, std::size_t shown_at_most, std::size_t total) {
    const std::size_t shown = std::min(names.size(), shown_at_most);
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += i + 1 == shown && total == shown ? " and " : ", ";
        text += "\"" + names[i] + "\"";
    }
    if (total > shown) text += " and " + std::to_string(total - shown) + " more";
    return text;
}

}  // namespace common
