// Small helpers for names, and for lists of names in messages. Both
// programs use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Whether `text` ends with `suffix`, byte for byte.
bool ends_with(std::string_view text, std::string_view suffix);

// Whether `text` ends with `suffix`, ignoring the case of ASCII letters.
bool ends_with_case(std::string_view text, std::string_view suffix);

// The part of `path` after its last '/', or the whole path if it has none.
std::string last_part(const std::string& path);

// What both programs say of a directory named where a file is wanted:
// "a directory: name the files in it (PROGRAM DIR/*)".
std::string directory_text(const std::string& program, const std::string& path);

// What both programs say of a file named on the command line that cannot
// be opened: "File Not Found!" where it does not exist (scripts look for
// these words), else the system's reason for `error`.
std::string open_failure_text(int error);

// A list like "\"a\", \"b\" and 3 more": the first `shown_at_most` of
// `names`, each quoted as given, then how many more of `total` there are.
// Names from inside a file must be made printable first.
std::string quoted_names(const std::vector<std::string>& names, std::size_t shown_at_most, std::size_t total);

}  // namespace common
