#include "message_text.h"

#include <cstdint>

namespace common {

std::size_t utf8_character(std::string_view text, std::size_t at, std::uint32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        code_point = first;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, least = 0x80, code_point = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, least = 0x800, code_point = first & 0x0Fu;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, least = 0x10000, code_point = first & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code_point = code_point << 6 | (byte(at + i) & 0x3Fu);
    }
    if (code_point < least || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    return length;
}

bool valid_utf8(std::string_view text) {
    std::uint32_t code_point = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_character(text, at, code_point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string printable_text(std::string_view text) {
    static const char HEX[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    auto escape = [&](unsigned char byte) {
        shown += "\\x";
        shown += HEX[byte >> 4];
        shown += HEX[byte & 0xF];
    };
    std::uint32_t code_point = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_character(text, at, code_point);
        const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
        if (length == 0 || control) {
            // Escape a control character byte by byte. Escape a byte that
            // starts no valid character on its own.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i) escape(static_cast<unsigned char>(text[at + i]));
            at += bytes;
            continue;
        }
        shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}

std::string_view whole_character_prefix(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text;
    // If the cut would split a UTF-8 character, cut before the whole
    // character. Only its lead byte, up to three bytes back, tells.
    std::uint32_t code_point = 0;
    for (std::size_t back = 1; back <= 3 && back <= most; ++back) {
        const auto byte = static_cast<unsigned char>(text[most - back]);
        if (byte < 0x80) break;
        if (byte >= 0xC0) {
            if (utf8_character(text, most - back, code_point) > back) return text.substr(0, most - back);
            break;
        }
    }
    return text.substr(0, most);
}

std::string printable_prefix(std::string_view text, std::size_t most) {
    if (text.size() <= most) return printable_text(text);
    return printable_text(whole_character_prefix(text, most)) + "...";
}

}  // namespace common
