// Text that comes from inside a file (a zip entry's name), as a message may
// show it: a terminal takes control characters as commands (to move the
// cursor, clear the screen, set the window's title), so they never reach it
// as they are. The path the user typed is shown as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The length of the UTF-8 character at `at` (within `text`), its code
// point in `code_point`; 0 where no valid character starts there: a stray
// continuation byte, a sequence cut short, overlong, past U+10FFFF or a
// surrogate. The one statement of UTF-8 in both programs.
std::size_t utf8_character(std::string_view text, std::size_t at, std::uint32_t& code_point);

// Whether `text` is valid UTF-8 (ASCII included): utf8_character finds a
// character at each of its bytes in turn.
bool valid_utf8(std::string_view text);

// `text` with every byte that a terminal could take for a command, or that
// is not part of a UTF-8 character, written as \xNN: the C0 controls
// (escape is \x1b), DEL, the C1 controls (U+0080 to U+009F, which
// terminals of eight-bit controls read as escape sequences) and bytes that
// are not valid UTF-8. Printable ASCII and other UTF-8 characters stay.
std::string printable_text(std::string_view text);

// The first `most` bytes of `text`, less those of a UTF-8 character the
// cut would split.
std::string_view whole_character_prefix(std::string_view text, std::size_t most);

// printable_text of whole_character_prefix(text, most), and "..." after it
// where the text is longer: a value from a file, shown in a message of one
// line whatever its length.
std::string printable_prefix(std::string_view text, std::size_t most);

}  // namespace common
