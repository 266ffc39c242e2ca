// Small rules of names and of lists of them in messages, for both programs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Whether `text` ends with `suffix`, byte for byte.
bool ends_with(std::string_view text, std::string_view suffix);

// Whether `text` ends with `suffix`, ASCII letters of either case alike.
bool ends_with_case(std::string_view text, std::string_view suffix);

// The part of `path` after its last '/': the whole path where it has none.
std::string last_part(const std::string& path);

// What both programs say of a directory named where a file is wanted:
// "a directory: name the files in it (PROGRAM DIR/*)".
std::string directory_text(const std::string& program, const std::string& path);

// "\"a\", \"b\" and 3 more": the first `shown_at_most` of `names`, each
// in quotes as it is given (a name from inside a file is made printable
// first), and how many more of the `total` there are.
std::string quoted_names(const std::vector<std::string>& names, std::size_t shown_at_most, std::size_t total);

}  // namespace common
