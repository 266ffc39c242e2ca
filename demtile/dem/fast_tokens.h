// The block token reader: the token rule of tokens.h for many tokens at
// once. Its one contract:
//
//   read_token_values(reader, values, count) stores the values of the next
//   `count` tokens, each the number scan_token gives, or 0 for a token
//   without one, and returns how many there were: fewer than `count` only
//   where the stream ends. The reader is left where scan_token would go on
//   to the same following tokens.
//
// It classifies the input 64 bytes at a time into bit masks (white space,
// digits, signs), takes each token's value from the 8 bytes that end with
// the last digit of its leading integer (its window), and reads a token by
// scan_token where a window cannot hold it (8 digits or more) and where
// fewer than a block's bytes are held. The kernels for each instruction set
// sit below, behind the same contract; the tests and the fuzz harness hold
// each one against scan_token.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_stream.h"
#include "simd/instructions.h"
#include "dem/tokens.h"

namespace demtile {

// With the chosen instructions.
std::size_t read_token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count);
// With the given ones, which must be available.
std::size_t read_token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count, Instructions instructions);

constexpr std::size_t TOKEN_BLOCK = 64;

namespace token_kernels {

// The words below hold the byte at the lowest address in their lowest byte.
static_assert(std::endian::native == std::endian::little);

// A bit for each of the TOKEN_BLOCK bytes at `p` that is white space, a
// digit, or a sign; each build gives the same.
struct ByteClasses {
    std::uint64_t spaces = 0, digits = 0, signs = 0;
};
ByteClasses classify_block(const unsigned char* p);         // baseline (SSE2 on x86-64)
ByteClasses classify_block_avx2(const unsigned char* p);    // only where AVX2 is available
ByteClasses classify_block_avx512(const unsigned char* p);  // only where AVX-512 is available

// A window holds the 8 bytes that end with a token's last digit, that byte
// in its lowest byte and the first of the 8 in its highest. Its value: the
// digits that run from its lowest byte, or 0 where there are none, negative
// where a minus stands before them. The plain statement of the conversion.
std::int32_t window_value(std::uint64_t window);
// window_value of each of `count` windows: four a group (baseline, SSE2 on
// x86-64), eight (AVX2, only where it is available) or sixteen (AVX-512,
// likewise).
void window_values(const std::uint64_t* windows, std::size_t count, std::int32_t* values);
void window_values_avx2(const std::uint64_t* windows, std::size_t count, std::int32_t* values);
void window_values_avx512(const std::uint64_t* windows, std::size_t count, std::int32_t* values);

}  // namespace token_kernels

}  // namespace demtile
