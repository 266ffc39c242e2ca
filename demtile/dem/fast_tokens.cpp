#include "dem/fast_tokens.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace demtile {

using token_kernels::ByteClasses;

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101;

inline bool is_sign(int c) { return c == '+' || c == '-'; }

// The window of the 8 bytes at `p`, with the last byte in the lowest
// byte.
inline std::uint64_t window_at(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return __builtin_bswap64(word);
}

}  // namespace

// ---- The kernels -----------------------------------------------------------

ByteClasses token_kernels::classify_block(const unsigned char* p) {
    ByteClasses classes;
#if defined(__SSE2__)
    for (unsigned k = 0; k < TOKEN_BLOCK / 16; ++k) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // SSE2 compares signed bytes, so bytes from 0x80 up count as
        // negative, below every bound here. A byte is a digit if adding
        // 128 - '0' moves it below -128 + 10.
        __m128i space = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
                                     _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(128 - '\t')), _mm_set1_epi8(-128 + 5)));
        __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(128 - '0')), _mm_set1_epi8(-128 + 10));
        __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), _mm_cmpeq_epi8(c, _mm_set1_epi8('-')));
        const unsigned shift = 16 * k;
        classes.spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << shift;
        classes.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))} << shift;
        classes.signs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(sign))} << shift;
    }
#else
    for (unsigned i = 0; i < TOKEN_BLOCK; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r')) classes.spaces |= bit;
        if (p[i] >= '0' && p[i] <= '9') classes.digits |= bit;
        if (is_sign(p[i])) classes.signs |= bit;
    }
#endif
    return classes;
}

std::int32_t token_kernels::window_value(std::uint64_t window) {
    std::int32_t value = 0;
    std::int32_t scale = 1;
    int place = 0;
    for (; place < 8; ++place, scale *= 10) {
        const auto c = static_cast<unsigned>(window >> (8 * place)) & 0xFF;
        if (c < '0' || c > '9') break;
        value += static_cast<std::int32_t>(c - '0') * scale;
    }
    const bool negative = place < 8 && ((window >> (8 * place)) & 0xFF) == '-';
    return negative ? -value : value;
}

namespace {

// Shared by the vector kernels below. Each full group of windows is
// converted in place. The last, short group is converted from a copy,
// padded with windows that hold no digits.
template <std::size_t GROUP, class Convert>
[[gnu::always_inline]] inline void by_groups(const std::uint64_t* windows, std::size_t count, std::int32_t* values,
                                             Convert convert) {
    std::size_t i = 0;
    for (; i + GROUP <= count; i += GROUP) convert(windows + i, values + i);
    if (i < count) {
        std::uint64_t padded[GROUP] = {};
        std::int32_t converted[GROUP];
        std::memcpy(padded, windows + i, (count - i) * sizeof *windows);
        convert(padded, converted);
        std::memcpy(values + i, converted, (count - i) * sizeof *values);
    }
}

}  // namespace

void token_kernels::window_values(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
#if defined(__SSE2__)
    // Four windows a group: two in each register, one in each 64-bit lane.
    by_groups<4>(windows, count, values, [](const std::uint64_t* group, std::int32_t* out) {
        const __m128i zero = _mm_setzero_si128();
        // Turns a pair of windows into the four-digit halves of their
        // values. Sets `negative` to -1 in the lane of each negative one.
        auto halves = [&](const std::uint64_t* pair, __m128i& negative) {
            const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair));
            const __m128i digits = _mm_sub_epi8(window, _mm_set1_epi8('0'));
            const __m128i others = _mm_cmpeq_epi8(_mm_max_epu8(digits, _mm_set1_epi8(10)), digits);
            // Every bit below the first byte that is not a digit.
            const __m128i below = _mm_sub_epi64(others, _mm_set1_epi64x(1));
            const __m128i run = _mm_and_si128(_mm_andnot_si128(others, below), digits);
            // Combine digits into pairs, then fours. The last digit is the
            // lowest byte.
            const __m128i pairs_low = _mm_madd_epi16(_mm_unpacklo_epi8(run, zero), _mm_set1_epi32(0x000A0001));
            const __m128i pairs_high = _mm_madd_epi16(_mm_unpackhi_epi8(run, zero), _mm_set1_epi32(0x000A0001));
            // The first byte that is not a digit, if it is a minus. Then
            // the bytes of its lane add up to 1.
            const __m128i minus = _mm_and_si128(_mm_andnot_si128(below, others), _mm_cmpeq_epi8(window, _mm_set1_epi8('-')));
            negative = _mm_sub_epi64(zero, _mm_sad_epu8(minus, zero));
            return _mm_madd_epi16(_mm_packs_epi32(pairs_low, pairs_high), _mm_set1_epi32(0x00640001));
        };
        __m128i negative_first, negative_second;
        const __m128i first = halves(group, negative_first);
        const __m128i second = halves(group + 2, negative_second);
        // Put the halves of all four side by side, then join them into
        // values.
        const __m128i value = _mm_madd_epi16(_mm_packs_epi32(first, second), _mm_set1_epi32(0x27100001));
        const __m128i negative = _mm_packs_epi32(negative_first, negative_second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sub_epi32(_mm_xor_si128(value, negative), negative));
    });
#else
    for (std::size_t i = 0; i < count; ++i) values[i] = window_value(windows[i]);
#endif
}

#if X86_INTRINSICS
// Classifies 32 bytes at a time.
[[gnu::target(COMMON_AVX2)]] ByteClasses token_kernels::classify_block_avx2(const unsigned char* p) {
    ByteClasses classes;
    for (unsigned k = 0; k < TOKEN_BLOCK / 32; ++k) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        __m256i space = _mm256_or_si256(
            _mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
            _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 5), _mm256_add_epi8(c, _mm256_set1_epi8(128 - '\t'))));
        __m256i digit = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), _mm256_add_epi8(c, _mm256_set1_epi8(128 - '0')));
        __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')), _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')));
        const unsigned shift = 32 * k;
        classes.spaces |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << shift;
        classes.digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << shift;
        classes.signs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(sign))} << shift;
    }
    return classes;
}

// Turns four windows into the four-digit halves of their values. Sets
// `positive` to -1 in the lane of each window that is not negative.
[[gnu::target(COMMON_AVX2), gnu::always_inline]] inline __m256i halves_avx2(const std::uint64_t* four,
                                                                             __m256i& positive) {
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(four));
    const __m256i digits = _mm256_sub_epi8(window, _mm256_set1_epi8('0'));
    const __m256i others = _mm256_cmpeq_epi8(_mm256_max_epu8(digits, _mm256_set1_epi8(10)), digits);
    // Every bit below the first byte that is not a digit.
    const __m256i below = _mm256_sub_epi64(others, _mm256_set1_epi64x(1));
    const __m256i run = _mm256_and_si256(_mm256_andnot_si256(others, below), digits);
    const __m256i minus = _mm256_and_si256(_mm256_andnot_si256(below, others),
                                           _mm256_cmpeq_epi8(window, _mm256_set1_epi8('-')));
    positive = _mm256_cmpeq_epi64(minus, _mm256_setzero_si256());
    // Combine digits into pairs, then fours. The last digit is the lowest
    // byte.
    return _mm256_madd_epi16(_mm256_maddubs_epi16(run, _mm256_set1_epi16(0x0A01)), _mm256_set1_epi32(0x00640001));
}

[[gnu::target(COMMON_AVX2)]] void group_values_avx2(const std::uint64_t* group, std::int32_t* out) {
    __m256i positive_first, positive_second;
    const __m256i first = halves_avx2(group, positive_first);
    const __m256i second = halves_avx2(group + 4, positive_second);
    // The pack works within each half of the registers, giving windows
    // 0 1 4 5, 2 3 6 7. The final permute puts them in order.
    const __m256i value = _mm256_madd_epi16(_mm256_packs_epi32(first, second), _mm256_set1_epi32(0x27100001));
    const __m256i negative = _mm256_xor_si256(_mm256_packs_epi32(positive_first, positive_second), _mm256_set1_epi8(-1));
    const __m256i signed_value = _mm256_sub_epi32(_mm256_xor_si256(value, negative), negative);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(signed_value, 0xD8));
}

// window_value of eight windows a group, four in each register.
[[gnu::target(COMMON_AVX2)]] void token_kernels::window_values_avx2(const std::uint64_t* windows, std::size_t count,
                                                                     std::int32_t* values) {
    by_groups<8>(windows, count, values, group_values_avx2);
}

// Classifies the whole block at once, straight into mask registers.
[[gnu::target(COMMON_AVX512)]] ByteClasses token_kernels::classify_block_avx512(const unsigned char* p) {
    const __m512i c = _mm512_loadu_si512(p);
    ByteClasses classes;
    classes.spaces = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(' ')) |
                     _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
    classes.digits = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    classes.signs = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('-')) | _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('+'));
    return classes;
}

// Turns eight windows into the four-digit halves of their values. Sets a
// bit of `negative` for each negative one.
[[gnu::target(COMMON_AVX512), gnu::always_inline]] inline __m512i halves_avx512(const std::uint64_t* eight,
                                                                                 __mmask8& negative) {
    const __m512i window = _mm512_loadu_si512(eight);
    const __m512i digits = _mm512_sub_epi8(window, _mm512_set1_epi8('0'));
    const __m512i others = _mm512_movm_epi8(_mm512_cmpge_epu8_mask(digits, _mm512_set1_epi8(10)));
    // Every bit below the first byte that is not a digit.
    const __m512i below = _mm512_sub_epi64(others, _mm512_set1_epi64(1));
    const __m512i run = _mm512_and_si512(_mm512_andnot_si512(others, below), digits);
    const __m512i minus = _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8('-')));
    negative = _mm512_test_epi64_mask(_mm512_andnot_si512(below, others), minus);
    // Combine digits into pairs, then fours. The last digit is the lowest
    // byte.
    return _mm512_madd_epi16(_mm512_maddubs_epi16(run, _mm512_set1_epi16(0x0A01)), _mm512_set1_epi32(0x00640001));
}

[[gnu::target(COMMON_AVX512)]] void group_values_avx512(const std::uint64_t* group, std::int32_t* out) {
    __mmask8 negative_first, negative_second;
    const __m512i first = halves_avx512(group, negative_first);
    const __m512i second = halves_avx512(group + 8, negative_second);
    // The pack works within each quarter of the registers, giving windows
    // 0 1 8 9, 2 3 10 11, 4 5 12 13, 6 7 14 15. They are put in order, then
    // the signs are applied.
    const __m512i packed = _mm512_madd_epi16(_mm512_packs_epi32(first, second), _mm512_set1_epi32(0x27100001));
    const __m512i value =
        _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15), packed);
    const auto negative = static_cast<__mmask16>(negative_first | (negative_second << 8));
    _mm512_storeu_si512(out, _mm512_mask_sub_epi32(value, negative, _mm512_setzero_si512(), value));
}

// window_value of sixteen windows a group, eight in each register.
[[gnu::target(COMMON_AVX512)]] void token_kernels::window_values_avx512(const std::uint64_t* windows,
                                                                         std::size_t count, std::int32_t* values) {
    by_groups<16>(windows, count, values, group_values_avx512);
}
#else
ByteClasses token_kernels::classify_block_avx2(const unsigned char* p) { return classify_block(p); }
ByteClasses token_kernels::classify_block_avx512(const unsigned char* p) { return classify_block(p); }
void token_kernels::window_values_avx2(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
    window_values(windows, count, values);
}
void token_kernels::window_values_avx512(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
    window_values(windows, count, values);
}
#endif

// ---- The reader ------------------------------------------------------------

namespace {

// The kernels of each instruction set, as the reading loop below uses them.
//
// The number of bits set in a block's word. x86-64's baseline has no
// instruction for this, so it is counted in parallel over the word's bits
// rather than by a call into the compiler's library.
inline std::size_t count_bits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>((x * ONES) >> 56);
}

// Stores at `windows` the twelve windows whose last bytes are `base` + 7,
// + 13, and so on, 6 bytes apart (one for each six-character field).
constexpr std::size_t FIELD_WINDOWS = 12;
inline void field_windows(const unsigned char* base, std::uint64_t* windows) {
#pragma GCC unroll 12
    for (std::size_t j = 0; j < FIELD_WINDOWS; ++j) windows[j] = window_at(base + 6 * j);
}

#if X86_INTRINSICS
// Four windows at a time: two from each half of a register, reversed by
// one shuffle. The loads read 2 bytes past the last window.
[[gnu::target(COMMON_AVX2)]] inline void field_windows_avx2(const unsigned char* base,
                                                                                 std::uint64_t* windows) {
    const __m256i turn = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 13, 12, 11, 10, 9, 8, 7, 6,
                                          7, 6, 5, 4, 3, 2, 1, 0, 13, 12, 11, 10, 9, 8, 7, 6);
    for (std::size_t j = 0; j < FIELD_WINDOWS; j += 4) {
        const unsigned char* at = base + 6 * j;
        const __m256i bytes = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(windows + j), _mm256_shuffle_epi8(bytes, turn));
    }
}
#else
inline void field_windows_avx2(const unsigned char* base, std::uint64_t* windows) { field_windows(base, windows); }
#endif

struct BaselineKernel {
    static ByteClasses classify(const unsigned char* p) { return token_kernels::classify_block(p); }
    static std::size_t bits(std::uint64_t x) { return count_bits(x); }
    static void fields(const unsigned char* base, std::uint64_t* windows) { field_windows(base, windows); }
    static void values(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
        token_kernels::window_values(windows, count, values);
    }
};

struct Avx2Kernel {
    static ByteClasses classify(const unsigned char* p) { return token_kernels::classify_block_avx2(p); }
    static std::size_t bits(std::uint64_t x) { return static_cast<std::size_t>(std::popcount(x)); }
#if X86_INTRINSICS
    [[gnu::target(COMMON_AVX2)]]
#endif
    static void fields(const unsigned char* base, std::uint64_t* windows) { field_windows_avx2(base, windows); }
    static void values(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
        token_kernels::window_values_avx2(windows, count, values);
    }
};

struct Avx512Kernel {
    static ByteClasses classify(const unsigned char* p) { return token_kernels::classify_block_avx512(p); }
    static std::size_t bits(std::uint64_t x) { return static_cast<std::size_t>(std::popcount(x)); }
#if X86_INTRINSICS
    [[gnu::target(COMMON_AVX512)]]
#endif
    static void fields(const unsigned char* base, std::uint64_t* windows) { field_windows_avx2(base, windows); }
    static void values(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
        token_kernels::window_values_avx512(windows, count, values);
    }
};

// The tokens found ahead in the block at `bytes`, one bit a byte. Each
// token is marked where its digits would begin: past its sign, if it
// starts with one. While the block still holds tokens, the reader's `next`
// stays at `bytes`. `resume` is where reading goes on once all are taken.
struct TokenBlock {
    const unsigned char* bytes = nullptr;
    std::uint64_t starts = 0;  // each token not yet taken
    std::uint64_t digits = 0;
    const unsigned char* resume = nullptr;
};

// The tokens that lie wholly within a classified block, when the reader
// stands at its start.
struct BlockTokens {
    std::uint64_t marks = 0;
    unsigned resume = 0;
};

// A block gives the tokens that start before its last white space, since
// that white space ends each of them. The next block starts just past it.
// So where the next block starts depends on the white space alone, which
// takes few steps to find, and one block follows another with little
// delay. Returns false if the block holds no white space.
[[gnu::always_inline]] inline bool block_tokens(const ByteClasses& classes, BlockTokens& tokens) {
    if (classes.spaces == 0) return false;
    tokens.resume = static_cast<unsigned>(64 - std::countl_zero(classes.spaces));
    // The reader stands after a delimiter, or on a sign that split a
    // token, so bit 0 starts a token.
    const std::uint64_t splits = classes.signs & (classes.digits << 1);
    const std::uint64_t solid = ~classes.spaces;
    const std::uint64_t starts = solid & ((classes.spaces << 1) | 1 | splits) & (~std::uint64_t{0} >> (64 - tokens.resume));
    // A token that starts with a sign is marked at the byte after the
    // sign. That byte starts no token of its own, because it follows
    // neither white space nor a digit.
    const std::uint64_t signed_starts = starts & classes.signs;
    tokens.marks = (starts & ~classes.signs) | (signed_starts << 1);
    return true;
}

// The bytes that must be buffered for a block: the block itself and 8
// more, for the window loads.
constexpr std::size_t BLOCK_NEEDS = TOKEN_BLOCK + 8;

// Finds the next block that holds whole tokens, skipping blocks of white
// space. Returns false if fewer than a block's bytes are buffered. If
// nothing is buffered, it reads once and takes what has arrived. It never
// waits for more input than the tokens need.
template <class Kernel>
[[gnu::always_inline]] inline bool locate_tokens(common::ByteStream& reader, TokenBlock& block) {
    for (;;) {
        if (bytes_held(reader) < BLOCK_NEEDS && (bytes_held(reader) > 0 || fill_stream(reader, 1) < BLOCK_NEEDS))
            return false;
        const ByteClasses classes = Kernel::classify(reader.next);
        if (~classes.spaces == 0) {
            reader.next += TOKEN_BLOCK;  // all white space, as where a record is padded
            continue;
        }
        BlockTokens tokens;
        if (!block_tokens(classes, tokens)) return false;
        block = TokenBlock{reader.next, tokens.marks, classes.digits, reader.next + tokens.resume};
        return true;
    }
}

// The digits of the marked tokens' leading integers. Adding a mark to the
// digit run it opens clears that run, with the carry going past its end.
inline std::uint64_t marked_runs(std::uint64_t digits, std::uint64_t marks) {
    return digits & ~(digits + (marks & digits));
}

// Whether there is a run of 8 or more digits. A leading integer that long
// is not read through a window.
inline bool has_long_digit_run(std::uint64_t digits) {
    std::uint64_t run = digits & (digits >> 1);
    run &= run >> 2;
    run &= run >> 4;
    return run != 0;
}

// Where the windows of a block's marked tokens end: at the last digit of
// each token's leading integer, or at its mark if it has none.
inline std::uint64_t window_ends(std::uint64_t digits, std::uint64_t marks) {
    return (((digits + (marks & digits)) & ~digits) >> 1) | (marks & ~digits);
}

// Stores, in order at `windows`, the windows that end at the first
// `count` bits of `ends`. `windows` must have room for WINDOW_SLACK more.
// A token's window is the 8 bytes that end at its bit. Bytes before the
// block are cleared, since they belong to none of its tokens.
constexpr std::size_t WINDOW_SLACK = 12;
[[gnu::always_inline]] inline void load_windows(const unsigned char* block, std::uint64_t ends, std::size_t count,
                                                std::uint64_t* windows, bool clear_before = true) {
    const unsigned char* const base = block - 7;
    std::uint64_t rest = ends;
    // Past the last token, a load comes from the block's last byte. The
    // bit above the ends stands for that byte, so no load waits on a
    // branch.
    constexpr std::uint64_t BEYOND = std::uint64_t{1} << 63;
    auto next_window = [&] {
        std::uint64_t window = window_at(base + std::countr_zero(rest | BEYOND));
        rest &= rest - 1;
        return window;
    };
    // Always load twelve, as many as a block of DEM fields holds, whatever
    // the count. A loop that ran once per token would mispredict its end
    // at every other block.
    const auto first = static_cast<unsigned>(std::countr_zero(ends | BEYOND));
    windows[0] = next_window() & (~std::uint64_t{0} >> (clear_before ? 8 * (7 - std::min(first, 7u)) : 0));
#pragma GCC unroll 11
    for (std::size_t j = 1; j < WINDOW_SLACK; ++j) windows[j] = next_window();
    for (std::size_t i = WINDOW_SLACK; i < count; i += 4) {
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 4; ++j) windows[i + j] = next_window();
    }
}

// DEMs write their elevations in fields of six characters ("%6d"), so in
// most blocks the windows end six bytes apart. Where they do, the windows
// are loaded from fixed places, with nothing to find first.
constexpr std::uint64_t FIELD_ENDS = 0x1041041041041041;  // every sixth bit from bit 0
static_assert(WINDOW_SLACK * 6 >= TOKEN_BLOCK);
// The bytes that must be buffered for a block of fields. The last of its
// twelve loads ends at most 7 + 6 * 11 + 1 bytes past the block's last
// byte.
constexpr std::size_t FIELDS_NEED = TOKEN_BLOCK + 7 + 6 * (WINDOW_SLACK - 1) + 1;

// Whether the windows that end at the bits of `ends` (at least one) end
// six bytes apart.
inline bool in_fields(std::uint64_t ends) {
    const auto first = static_cast<unsigned>(std::countr_zero(ends));
    const auto last = static_cast<unsigned>(63 - std::countl_zero(ends));
    return ends == ((FIELD_ENDS << first) & ((std::uint64_t{2} << last) - 1));
}

// load_windows for a block whose windows end six bytes apart (in_fields).
// Loads twelve of them from their fixed places.
template <class Kernel>
[[gnu::always_inline]] inline void load_field_windows(const unsigned char* block, std::uint64_t ends,
                                                      std::uint64_t* windows, bool clear_before = true) {
    const auto first = static_cast<unsigned>(std::countr_zero(ends));
    Kernel::fields(block - 7 + first, windows);
    windows[0] &= ~std::uint64_t{0} >> (clear_before ? 8 * (7 - std::min(first, 7u)) : 0);
}

// How a block stands to six-character fields. It is of whole tokens
// where every byte is white space, a digit or a sign and every sign is
// followed by a digit: each token is then an optional sign and digits,
// and its leading integer ends at a digit followed by something else. It
// is a block of fields where, moreover, those digits are six bytes apart
// from bit `phase` (so the last is one of the last six bytes).
// `next_digit` is the next block's first byte's digit bit.
struct FieldCheck {
    std::uint64_t digit_ends = 0;  // the digits followed by something else
    bool whole_tokens = false;
    int phase = -1;  // 0 to 5 in a block of fields, else -1
};
inline FieldCheck check_fields(const ByteClasses& classes, std::uint64_t next_digit) {
    FieldCheck check;
    const std::uint64_t followed_by_digit = (classes.digits >> 1) | (next_digit << 63);
    check.digit_ends = classes.digits & ~followed_by_digit;
    check.whole_tokens =
        ~(classes.spaces | classes.digits | classes.signs) == 0 && (classes.signs & ~followed_by_digit) == 0;
    const auto phase = static_cast<unsigned>(std::countr_zero(check.digit_ends | (std::uint64_t{1} << 63))) % 6;
    if (check.whole_tokens && check.digit_ends == FIELD_ENDS << phase) check.phase = static_cast<int>(phase);
    return check;
}

// Takes up to `room` of the block's tokens as windows. Returns how many it
// took.
template <class Kernel>
[[gnu::always_inline]] inline std::size_t stage_windows(TokenBlock& block, std::uint64_t* windows, std::size_t room) {
    const std::size_t tokens = Kernel::bits(block.starts);
    const std::size_t taken = std::min(tokens, room);
    load_windows(block.bytes, window_ends(block.digits, block.starts), taken, windows);
    if (taken == tokens) {
        block.starts = 0;
    } else {
        for (std::size_t i = 0; i < taken; ++i) block.starts &= block.starts - 1;
    }
    return taken;
}

// The most tokens a block can hold: each needs one byte and a delimiter.
constexpr std::size_t BLOCK_TOKENS_MAX = TOKEN_BLOCK / 2;

// Adds `a`, `b` and `carry` (0 or 1). The carry out replaces `carry`.
inline std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    const std::uint64_t sum = a + b;
    const std::uint64_t total = sum + carry;
    carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(total < sum);
    return total;
}

// The common case, block after block. Stores at `windows` the windows of
// the tokens of whole blocks, as long as:
// - there is room for a block's tokens below `limit`;
// - the buffer holds all the bytes the loads reach;
// - no token needs more than a window.
// Returns the new number staged.
//
// The blocks are 64 bytes apart from where the reader stands, whatever
// they hold, so a block's place never waits on the block before it. A
// block takes the tokens whose windows end inside it. What one block
// passes to the next is kept in single bits: white space or a digit
// before its first byte, a sign at the last byte, a leading integer that
// runs on. A token that a block begins but does not end is taken by the
// next block. Where the blocks stop, the reader is left at the first such
// token, or past the last token taken.
template <class Kernel>
[[gnu::always_inline]] inline std::size_t stage_blocks(common::ByteStream& reader, std::uint64_t* windows, std::size_t staged,
                                                       std::size_t limit) {
    const unsigned char* const start = reader.next;
    const unsigned char* const end = reader.end;
    // The window loads reach 7 bytes back. A block is classified together
    // with the next one, whose first byte tells where the block's last
    // tokens end.
    if (start - reader.lowest < 7) return staged;
    const unsigned char* block = start;
    ByteClasses classes{};
    if (static_cast<std::size_t>(end - block) >= FIELDS_NEED) classes = Kernel::classify(block);
    std::uint64_t before_space = 1;  // the byte before the block is white space (the reader's place counts as it)
    std::uint64_t before_digit = 0;  // a digit
    std::uint64_t carried_mark = 0;  // a token started with a sign at the last byte before the block
    std::uint64_t carry = 0;         // a leading integer runs on into the block
    std::uint64_t runs_before = 0;   // the digits of leading integers in the block before
    // Where the last token begun starts, and where the last window taken
    // ends. Tokens begin and end in turn, so at most one token is begun
    // and not taken: the last one begun, if it starts after the last end.
    const unsigned char* last_start = nullptr;
    const unsigned char* last_end = nullptr;
    // Where the block before was of whole tokens and its last leading
    // integer ended in one of its last six bytes, the phase of that end
    // (-1 if not). Where this block is of fields that go on from there
    // six bytes apart, each of its tokens started after an end, in bytes
    // that were checked, so its leading integer is at most 5 digits and
    // starts the token or follows its sign. Its windows are then the
    // fields' ends, with nothing to find first. A block of whole tokens
    // that breaks the fields (as a record's padding does) needs the
    // search, but the block after it does not.
    int phase_before = -1;
    while (staged + BLOCK_TOKENS_MAX <= limit && static_cast<std::size_t>(end - block) >= FIELDS_NEED) {
        const ByteClasses following = Kernel::classify(block + TOKEN_BLOCK);
        const FieldCheck check = check_fields(classes, following.digits & 1);
        const int phase = check.phase;
        if (phase >= 0 && phase_before >= 0 && phase == (phase_before + 2) % 6) {
            // 64 is 2 less than a multiple of 6, so the fields run on
            // where the phase grows by 2.
            const std::uint64_t ends = FIELD_ENDS << phase;
            Kernel::fields(block - 7 + phase, windows + staged);
            staged += phase < 4 ? 11 : 10;
            const std::uint64_t splits = classes.signs & ((classes.digits << 1) | before_digit);
            const std::uint64_t starts = ~classes.spaces & ((classes.spaces << 1) | before_space | splits);
            if (starts != 0) last_start = block + (63 - std::countl_zero(starts));
            last_end = block + (63 - std::countl_zero(ends));
            // Every sign starts a token and every digit is in a leading
            // integer, so what the block passes on is its last byte's
            // classes.
            before_space = classes.spaces >> 63;
            before_digit = classes.digits >> 63;
            carried_mark = classes.signs >> 63;
            carry = classes.digits >> 63;
            runs_before = classes.digits;
            phase_before = phase;
            classes = following;
            block += TOKEN_BLOCK;
            continue;
        }
        const auto last_digit_end = static_cast<unsigned>(63 - std::countl_zero(check.digit_ends | 1));
        phase_before = check.whole_tokens && last_digit_end >= 58 ? static_cast<int>(last_digit_end % 6) : -1;
        const std::uint64_t splits = classes.signs & ((classes.digits << 1) | before_digit);
        const std::uint64_t starts = ~classes.spaces & ((classes.spaces << 1) | before_space | splits);
        const std::uint64_t signed_starts = starts & classes.signs;
        const std::uint64_t marks = (starts & ~classes.signs) | (signed_starts << 1) | carried_mark;
        std::uint64_t next_carry = carry;
        const std::uint64_t sum = add_with_carry(classes.digits, marks & classes.digits, next_carry);
        const std::uint64_t runs = classes.digits & ~sum;  // the digits of leading integers
        // A leading integer of 8 digits or more, inside the block or across
        // its start, needs more than a window, so stop here.
        if (has_long_digit_run(runs) || has_long_digit_run((runs << 7) | (runs_before >> 57))) break;
        // Where each window ends: at the last digit of a leading integer,
        // found as the byte before the first byte after it (which may be
        // the next block's first), or at the mark of a token without one.
        const std::uint64_t after = sum & ~classes.digits;
        const std::uint64_t next_after = next_carry & ~following.digits & 1;
        const std::uint64_t ends = (after >> 1) | (next_after << 63) | (marks & ~classes.digits);
        const std::size_t count = Kernel::bits(ends);
        const bool first_block = block == start;
        if (count > 0 && in_fields(ends))
            load_field_windows<Kernel>(block, ends, windows + staged, first_block);
        else
            load_windows(block, ends, count, windows + staged, first_block);
        staged += count;
        if (starts != 0) last_start = block + (63 - std::countl_zero(starts));
        if (ends != 0) last_end = block + (63 - std::countl_zero(ends));
        before_space = classes.spaces >> 63;
        before_digit = classes.digits >> 63;
        carried_mark = signed_starts >> 63;
        carry = next_carry;
        runs_before = runs;
        classes = following;
        block += TOKEN_BLOCK;
    }
    if (last_start == nullptr) {
        reader.next = block;  // white space up to here, or no block at all
    } else if (last_end == nullptr || last_start > last_end) {
        reader.next = last_start;  // at the token begun and not taken, at its sign where it has one
    } else {
        // Every token begun is taken, so the reader moves past the last
        // one.
        reader.next = last_start;
        scan_token(reader);
    }
    return staged;
}

// read_token_values with the instructions of `Kernel`. Tokens are
// gathered as windows, a chunk at a time, and converted together. Tokens
// that a window cannot hold are read by scan_token, and their numbers are
// put in afterwards.
template <class Kernel>
std::size_t token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count) {
    constexpr std::size_t chunk = 1024;
    std::uint64_t windows[chunk + WINDOW_SLACK];
    struct Number {
        std::size_t index;
        std::int32_t value;
    };
    Number numbers[chunk];  // tokens read by scan_token
    TokenBlock block;
    std::size_t done = 0;
    bool ended = false;
    while (done < count && !ended) {
        const std::size_t wanted = std::min(chunk, count - done);
        std::size_t staged = 0;
        std::size_t read_alone = 0;
        auto take_alone = [&](Token token) {
            windows[staged] = 0;  // a window of no digits: 0
            if (token.has_number) numbers[read_alone++] = Number{staged, token.number};
            ++staged;
        };
        while (staged < wanted) {
            if (block.starts == 0) {
                staged = stage_blocks<Kernel>(reader, windows, staged, wanted);
                if (staged == wanted) break;
                if (!locate_tokens<Kernel>(reader, block)) {
                    const Token token = scan_token(reader);
                    if (!token.present) {
                        ended = true;
                        break;
                    }
                    take_alone(token);
                    continue;
                }
            }
            if (has_long_digit_run(marked_runs(block.digits, block.starts)) || block.bytes - reader.lowest < 7) {
                // Read the block's tokens by the rule itself, from where
                // the reader stands: at the block, or at its first token
                // not yet taken.
                do {
                    take_alone(scan_token(reader));
                    block.starts &= block.starts - 1;
                } while (block.starts != 0 && staged < wanted);
                block.starts = 0;
                continue;
            }
            staged += stage_windows<Kernel>(block, windows + staged, wanted - staged);
            if (block.starts == 0) reader.next = block.resume;
        }
        Kernel::values(windows, staged, values + done);
        for (std::size_t i = 0; i < read_alone; ++i) values[done + numbers[i].index] = numbers[i].value;
        done += staged;
    }
    if (block.starts != 0) {
        // Leave the reader at the first token not taken, or at its sign.
        const auto mark = static_cast<unsigned>(std::countr_zero(block.starts));
        reader.next = block.bytes + mark - (mark > 0 && is_sign(block.bytes[mark - 1]) ? 1 : 0);
    }
    return done;
}

[[gnu::flatten]] std::size_t token_values_baseline(common::ByteStream& reader, std::int32_t* values, std::size_t count) {
    return token_values<BaselineKernel>(reader, values, count);
}

#if X86_INTRINSICS
[[gnu::flatten, gnu::target(COMMON_AVX2)]] std::size_t token_values_avx2(common::ByteStream& reader, std::int32_t* values,
                                                                            std::size_t count) {
    return token_values<Avx2Kernel>(reader, values, count);
}

[[gnu::flatten, gnu::target(COMMON_AVX512)]] std::size_t token_values_avx512(common::ByteStream& reader, std::int32_t* values,
                                                                                std::size_t count) {
    return token_values<Avx512Kernel>(reader, values, count);
}
#endif

}  // namespace

std::size_t read_token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count, Instructions instructions) {
#if X86_INTRINSICS
    switch (instructions) {
    case Instructions::avx512: return token_values_avx512(reader, values, count);
    case Instructions::avx2: return token_values_avx2(reader, values, count);
    case Instructions::baseline: break;
    }
#else
    (void)instructions;
#endif
    return token_values_baseline(reader, values, count);
}

std::size_t read_token_values(common::ByteStream& reader, std::int32_t* values, std::size_t count) {
    return read_token_values(reader, values, count, chosen_instructions());
}

}  // namespace demtile
