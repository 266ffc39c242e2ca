// The block token reader: the token rule of tokens.h, applied to many
// tokens at once. Its one contract:
//
//   read_token_values(reader, values, count) stores the values of the next
//   `count` tokens. Each value is the number scan_token gives, or 0 for a
//   token without one. It returns how many tokens it read, which is fewer
//   than `count` only where the stream ends. It leaves the reader where
//   scan_token would read the same following tokens.
//
// How it works:
// - it sorts the input, 64 bytes at a time, into bit masks (white space,
//   digits, signs);
// - it takes each token's value from its window: the 8 bytes that end
//   with the last digit of the token's leading integer;
// - it falls back to scan_token for a token a window cannot hold (8 digits
//   or more), and where fewer than a block's bytes are buffered.
// The kernels for each instruction set are below, behind the same
// contract. The tests and the fuzz harness check each one against
// scan_token.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_stream.h"
#include "simd/instructions.h"
#include "dem/tokens.h"

namespace demtile {

// Uses the chosen instructions.
std::size_t read_token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count);
// Uses the given ones, which must be available.
std::size_t read_token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count, Instructions instructions);

constexpr std::size_t TOKEN_BLOCK = 64;

namespace token_kernels {

// The words below hold the byte at the lowest address in their lowest
// byte.
static_assert(std::endian::native == std::endian::little);

// A bit for each of the TOKEN_BLOCK bytes at `p` that is white space, a
// digit, or a sign. Every build gives the same masks.
struct ByteClasses {
    std::uint64_t spaces = 0, digits = 0, signs = 0;
};
ByteClasses classify_block(const unsigned char* p);         // baseline (SSE2 on x86-64)
ByteClasses classify_block_avx2(const unsigned char* p);    // only where AVX2 is available
ByteClasses classify_block_avx512(const unsigned char* p);  // only where AVX-512 is available

// A window holds the 8 bytes that end with a token's last digit: that
// digit in its lowest byte, the first of the 8 in its highest. Its value
// is the run of digits that ends at the lowest byte, negative if a minus
// stands before them, or 0 if there are no digits. This function is the
// plain statement of that conversion.
std::int32_t window_value(std::uint64_t window);
// window_value of each of `count` windows, in groups: four (baseline,
// SSE2 on x86-64), eight (AVX2) or sixteen (AVX-512). The AVX2 and AVX-512
// versions may run only where those instructions are available.
void window_values(const std::uint64_t* windows, std::size_t count, std::int32_t* values);
void window_values_avx2(const std::uint64_t* windows, std::size_t count, std::int32_t* values);
void window_values_avx512(const std::uint64_t* windows, std::size_t count, std::int32_t* values);

}  // namespace token_kernels

}  // namespace demtile
