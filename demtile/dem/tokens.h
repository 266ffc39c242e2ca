// The token rule of the DEM's profiles, a character at a time: the plain
// statement of the rule. The walk over the profiles (profiles.h) and the
// block token reader (fast_tokens.h) both build on it, and the block
// reader must agree with it.
#pragma once

#include <cstdint>

#include "byte_stream.h"

namespace demtile {

// One token: a run of characters other than ASCII white space. A sign that
// directly follows a digit starts a new token ("123-32767" is two tokens),
// since six-character elevation fields may touch. `number` is the token's
// leading decimal integer (optional sign, then digits) when it has one that
// fits in 32 bits.
struct Token {
    bool present = false;  // false: the stream ended before a token began
    bool has_number = false;
    std::int32_t number = 0;
};

// Reads the next token, and the white space after it (a sign that splits
// two tokens stays, as the next token's first character).
Token scan_token(common::ByteStream& reader);

}  // namespace demtile
