// Making text from inside a file (such as a zip entry's name) safe to show
// in a message. A terminal takes control characters as commands (move the
// cursor, clear the screen, set the window title), so they must never reach
// it as they are. A path the user typed is shown as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The length of the UTF-8 character at `at` in `text`; its code point goes
// to `code_point`. Returns 0 if no valid character starts there: a stray
// continuation byte, a sequence cut short, an overlong form, a value past
// U+10FFFF, or a surrogate. This is the only UTF-8 decoder in both programs.
std::size_t utf8_character(std::string_view text, std::size_t at, std::uint32_t& code_point);

// Whether `text` is valid UTF-8 (plain ASCII is), by utf8_character's rules.
bool valid_utf8(std::string_view text);

// `text` with each risky byte written as \xNN. Risky bytes are the C0
// controls (escape becomes \x1b), DEL, the C1 controls U+0080 to U+009F
// (terminals with eight-bit controls read them as escape sequences), and
// bytes that are not valid UTF-8. Printable ASCII and other UTF-8
// characters stay as they are.
std::string printable_text(std::string_view text);

// The first `most` bytes of `text`, shortened so that no UTF-8 character
// is split.
std::string_view whole_character_prefix(std::string_view text, std::size_t most);

// printable_text of whole_character_prefix(text, most), with "..." after
// it if the text was cut. It shows a value from a file in a one-line
// message, however long the value is.
std::string printable_prefix(std::string_view text, std::size_t most);

}  // namespace common
