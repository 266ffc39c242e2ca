// How a DEM's profiles split into tokens, read one character at a time.
// This is the plain statement of the rule. The walk over the profiles
// (profiles.h) and the block token reader (fast_tokens.h) both build on
// it, and the block reader must always agree with it.
#pragma once

#include <cstdint>

#include "byte_stream.h"

namespace demtile {

// One token: a run of characters that are not ASCII white space. A sign
// right after a digit starts a new token, so "123-32767" is two tokens.
// This is needed because six-character elevation fields may touch.
// `number` is the token's leading decimal integer (an optional sign, then
// digits), if it has one that fits in 32 bits.
struct Token {
    bool present = false;  // false: the stream ended before a token began
    bool has_number = false;
    std::int32_t number = 0;
};

// Reads the next token and the white space after it. A sign that splits
// two tokens is left unread, as the next token's first character.
Token scan_token(common::ByteStream& reader);

}  // namespace demtile
