#include "boundary2000/file_words.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "x86_intrinsics.h"
#include "place/decimal_number.h"

namespace placelist {

namespace {

inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space. Returns false at the end of the input.
bool skip_space(common::ByteStream& input) {
    for (;;) {
        int c = peek_char(input);
        if (c == common::END_OF_INPUT) return false;
        if (!is_space(c)) return true;
        ++input.next;
    }
}

}  // namespace

ScanResult scan_integer(common::ByteStream& input, long long& value, std::string* text) {
    if (!skip_space(input)) return ScanResult::end_of_input;
    // A number is short, so look at it in one piece of the buffer.
    std::size_t held = fill_stream(input, 48);
    const unsigned char* p = input.next;
    const unsigned char* end = p + held;
    const unsigned char* digits = p + (p < end && (*p == '+' || *p == '-') ? 1 : 0);
    const unsigned char* stop = digits;
    while (stop < end && is_digit(*stop)) ++stop;
    if (stop == digits) return ScanResult::no_number;
    bool negative = *p == '-';
    unsigned long long magnitude = 0;
    bool overflow = false;
    for (const unsigned char* d = digits; d < stop; ++d) {
        if (magnitude > (~0ULL - 9) / 10) overflow = true;
        magnitude = magnitude * 10 + static_cast<unsigned>(*d - '0');
    }
    const unsigned long long limit = negative ? 1ULL << 63 : (1ULL << 63) - 1;
    overflow = overflow || magnitude > limit;
    // Keep the word's text while the buffer holds it, if it is out of
    // range or may go on past what the buffer holds.
    if ((overflow || stop == end) && text != nullptr)
        text->assign(reinterpret_cast<const char*>(p), std::min(static_cast<std::size_t>(stop - p), INTEGER_TEXT_KEPT));
    // Digits past the 48 bytes looked at belong to the word too.
    input.next = stop;
    int after = peek_char(input);
    for (; is_digit(after); after = peek_char(input)) {
        overflow = true;
        ++input.next;
    }
    if (after != common::END_OF_INPUT && !is_space(after)) return ScanResult::no_number;  // 12x is no ID
    if (overflow) magnitude = limit;
    value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    return overflow ? ScanResult::out_of_range : ScanResult::number;
}

ScanResult scan_real(common::ByteStream& input, double& value) {
    if (!skip_space(input)) return ScanResult::end_of_input;
    std::size_t held = std::min(fill_stream(input, LONGEST_NUMBER), LONGEST_NUMBER);
    const unsigned char* p = input.next;
    const unsigned char* end = p + held;
    const std::size_t length = decimal_number_length(p, end);
    if (length == 0) return ScanResult::no_number;
    const unsigned char* q = p + length;
    // The number must end its word. One that runs into other characters
    // (0x1p5, -0.7E+02x) is not a number. One that runs into the end of the
    // input was cut short (3.035000E+ at the end of a cut file).
    if (q == end || !is_space(*q)) return ScanResult::no_number;
    input.next = q;
    value = decimal_number_value(p, q);
    return ScanResult::number;
}

namespace {

enum class Word { none, end, other };

// Reads one word of at most WORD_LIMIT characters. `cut` says whether it
// stopped at the limit, so the run of characters may go on as another
// word.
Word read_word(common::ByteStream& input, bool& cut) {
    if (!skip_space(input)) return Word::none;
    char letters[3] = {};
    std::size_t length = 0;
    for (int c = peek_char(input); length < WORD_LIMIT && c != common::END_OF_INPUT && !is_space(c); c = peek_char(input)) {
        if (length < 3) letters[length] = static_cast<char>(c);
        ++length;
        ++input.next;
    }
    cut = length == WORD_LIMIT;
    return length >= 3 && letters[0] == 'E' && letters[1] == 'N' && letters[2] == 'D' ? Word::end : Word::other;
}

}  // namespace

bool skip_to_end_word_by_words(common::ByteStream& input) {
    bool cut = false;
    for (;;) {
        switch (read_word(input, cut)) {
        case Word::none: return false;
        case Word::end: return true;
        case Word::other: break;
        }
    }
}

namespace {

constexpr std::size_t BLOCK = 64;

using words_detail::BlockClasses;

// The END words among the bytes at `p`. `ds` has a bit for each byte two
// before a D. Outlines are numbers in E notation, so E is common but D is
// rare; E and N are checked only in front of a D.
[[maybe_unused, gnu::always_inline]] inline std::uint64_t end_words_at(const unsigned char* p, std::uint64_t ds) {
    std::uint64_t end_words = 0;
    for (; ds != 0; ds &= ds - 1) {
        const auto i = static_cast<unsigned>(std::countr_zero(ds));
        if (p[i] == 'E' && p[i + 1] == 'N') end_words |= std::uint64_t{1} << i;
    }
    return end_words;
}

BlockClasses classify_plain(const unsigned char* p) {
    BlockClasses classes;
    for (unsigned i = 0; i < BLOCK; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (is_space(p[i])) classes.spaces |= bit;
        if (p[i] == 'E' && p[i + 1] == 'N' && p[i + 2] == 'D') classes.end_words |= bit;
    }
    return classes;
}

[[gnu::always_inline]] inline BlockClasses classify_baseline(const unsigned char* p) {
#if defined(__SSE2__)
    BlockClasses classes;
    std::uint64_t ds = 0;
    for (unsigned k = 0; k < BLOCK / 16; ++k) {
        const unsigned char* q = p + 16 * k;
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // Bytes from 0x80 up compare as negative, so below both bounds.
        __m128i space = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
                                     _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('\t' - 1)),
                                                   _mm_cmplt_epi8(c, _mm_set1_epi8('\r' + 1))));
        __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)), _mm_set1_epi8('D'));
        const unsigned shift = 16 * k;
        classes.spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << shift;
        ds |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(d))} << shift;
    }
    classes.end_words = end_words_at(p, ds);
    return classes;
#else
    return classify_plain(p);
#endif
}

#if X86_INTRINSICS
// A table for finding white space by a byte's low four bits. Each white
// space byte sits at its own low bits (blank at 0, tab to carriage return
// at 9 to 13); other slots hold a byte with other low bits. A byte from
// 0x80 up looks up 0. A byte is white space if it equals what it looks up.
#define PLACELIST_SPACE_TABLE ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0

[[gnu::target(COMMON_AVX2)]] inline BlockClasses classify_avx2(const unsigned char* p) {
    const __m256i table = _mm256_setr_epi8(PLACELIST_SPACE_TABLE, PLACELIST_SPACE_TABLE);
    BlockClasses classes;
    std::uint64_t ds = 0;
    for (unsigned k = 0; k < BLOCK / 32; ++k) {
        const unsigned char* q = p + 32 * k;
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, c), c);
        __m256i d = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2)), _mm256_set1_epi8('D'));
        const unsigned shift = 32 * k;
        classes.spaces |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << shift;
        ds |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(d))} << shift;
    }
    classes.end_words = end_words_at(p, ds);
    return classes;
}

// All 64 bytes at once.
[[gnu::target(COMMON_AVX512)]] inline BlockClasses classify_avx512(const unsigned char* p) {
    const __m512i table = _mm512_broadcast_i32x4(_mm_setr_epi8(PLACELIST_SPACE_TABLE));
    const __m512i c = _mm512_loadu_si512(p);
    BlockClasses classes;
    classes.spaces = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, c), c);
    classes.end_words = end_words_at(p, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 2), _mm512_set1_epi8('D')));
    return classes;
}

#endif

// The block search of skip_to_end_word, starting at a word boundary, with
// `Classify` built into its loop.
template <BlockClasses (*Classify)(const unsigned char*)>
[[gnu::always_inline]] inline bool search_blocks(common::ByteStream& input) {
    // A word is a whole run of non-space characters, as long as no run is
    // longer than 80. A longer run is left to the word-at-a-time reading,
    // from the run's start.
    constexpr std::size_t needed = BLOCK + 2;
    const unsigned char* p = input.next;
    std::size_t run = 0;  // length of the run that reaches p from before it
    for (;;) {
        if (static_cast<std::size_t>(input.end - p) < needed) {
            input.next = p - run;  // keep the open run
            if (fill_stream(input, needed + run) < needed + run) return skip_to_end_word_by_words(input);
            p = input.next + run;
        }
        const BlockClasses classes = Classify(p);
        const std::uint64_t solid = ~classes.spaces;
        const auto lead = static_cast<std::size_t>(std::countr_one(solid));
        if (run + lead > WORD_LIMIT) {
            input.next = p - run;
            return skip_to_end_word_by_words(input);
        }
        if (classes.end_words != 0) {
            const std::uint64_t starts = solid & ((classes.spaces << 1) | (run == 0 ? 1 : 0));
            if (const std::uint64_t hits = starts & classes.end_words; hits != 0) {
                input.next = p + std::countr_zero(hits);
                return skip_to_end_word_by_words(input);  // takes the END word
            }
        }
        run = solid == ~std::uint64_t{0} ? run + BLOCK : static_cast<std::size_t>(std::countl_one(solid));
        p += BLOCK;
    }
}

bool search_blocks_baseline(common::ByteStream& input) { return search_blocks<classify_baseline>(input); }

#if X86_INTRINSICS
[[gnu::target(COMMON_AVX2), gnu::flatten]] bool search_blocks_avx2(common::ByteStream& input) {
    return search_blocks<classify_avx2>(input);
}
[[gnu::target(COMMON_AVX512), gnu::flatten]] bool search_blocks_avx512(common::ByteStream& input) {
    return search_blocks<classify_avx512>(input);
}
#endif

}  // namespace

BlockClasses words_detail::classify_block_plain(const unsigned char* p) { return classify_plain(p); }

#if X86_INTRINSICS
[[gnu::target(COMMON_AVX2)]] static BlockClasses classify_block_avx2(const unsigned char* p) { return classify_avx2(p); }
[[gnu::target(COMMON_AVX512)]] static BlockClasses classify_block_avx512(const unsigned char* p) {
    return classify_avx512(p);
}
#endif

BlockClasses words_detail::classify_block(const unsigned char* p, Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: break;
#if X86_INTRINSICS
    case Instructions::avx2: return classify_block_avx2(p);
    case Instructions::avx512: return classify_block_avx512(p);
#else
    default: break;
#endif
    }
    return classify_baseline(p);
}

bool words_detail::skip_to_end_word_with(common::ByteStream& input, Instructions instructions) {
    // The first word may start where a number read stopped, inside a token.
    bool cut = false;
    switch (read_word(input, cut)) {
    case Word::none: return false;
    case Word::end: return true;
    case Word::other: break;
    }
    if (cut) return skip_to_end_word_by_words(input);  // a long run goes on in words
    switch (instructions) {
    case Instructions::baseline: break;
#if X86_INTRINSICS
    case Instructions::avx2: return search_blocks_avx2(input);
    case Instructions::avx512: return search_blocks_avx512(input);
#else
    default: break;
#endif
    }
    return search_blocks_baseline(input);
}

bool skip_to_end_word(common::ByteStream& input) {
    static const Instructions chosen = chosen_instructions();
    return words_detail::skip_to_end_word_with(input, chosen);
}

namespace {

// The ID rule of an attribute line, applied one byte at a time.
enum class IdPhase { blanks, sign, digits, trailing, other };

struct IdReading {
    IdPhase phase = IdPhase::blanks;
    bool negative = false;
    bool overflow = false;
    unsigned long long magnitude = 0;

    void digit(unsigned char c) {
        if (magnitude > (~0ULL - 9) / 10) overflow = true;
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }

    void step(unsigned char c) {
        switch (phase) {
        case IdPhase::blanks:
            if (c == ' ' || c == '\t') return;
            if (c == '+' || c == '-') {
                negative = c == '-';
                phase = IdPhase::sign;
                return;
            }
            [[fallthrough]];
        case IdPhase::sign:
            if (is_digit(c)) {
                phase = IdPhase::digits;
                digit(c);
            } else {
                phase = IdPhase::other;
            }
            return;
        case IdPhase::digits:
            if (is_digit(c)) {
                digit(c);
                return;
            }
            [[fallthrough]];
        case IdPhase::trailing:
            phase = c == ' ' || c == '\t' || c == '\r' ? IdPhase::trailing : IdPhase::other;
            return;
        case IdPhase::other: return;
        }
    }
};

// The quoted field rule of an attribute line, applied to each byte of the
// line in turn.
enum class Field { before, inside, closed, other };

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

[[gnu::always_inline]] inline void step_field(Field& field, const unsigned char* p, const unsigned char* end) {
    while (p < end && field != Field::other) {
        switch (field) {
        case Field::before:
            field = is_blank(*p) ? Field::before : *p == '"' ? Field::inside : Field::other;
            ++p;
            break;
        case Field::inside:
            if (const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p)); quote != nullptr) {
                field = Field::closed;
                p = static_cast<const unsigned char*>(quote) + 1;
            } else {
                p = end;
            }
            break;
        case Field::closed:
            if (!is_blank(*p) && *p != '\r') field = Field::other;
            ++p;
            break;
        case Field::other: break;
        }
    }
}

}  // namespace

bool read_attribute_line(common::ByteStream& input, AttributeLine& line, std::string* name, std::size_t name_limit) {
    line = AttributeLine{};
    if (peek_char(input) == common::END_OF_INPUT) return false;
    IdReading id;
    std::size_t column = 0;    // of input.next, in the line
    unsigned char second = 0;  // the character at column 1
    enum class Name { before, inside, closed } name_state = Name::before;
    Field field = Field::before;
    for (;;) {
        if (input.next == input.end && fill_stream(input, 1) == 0) break;  // the line ends with the input
        const unsigned char* p = input.next;
        const unsigned char* const end = input.end;
        // Go one byte at a time while the ID rule is undecided and up to the
        // name's opening quote; ID lines and the start of a name are short.
        // A quote at column 1 settles the ID rule, so this loop always
        // reaches a quoted name at column 2.
        const unsigned char* const first = p;
        while (p < end && *p != '\n' && (id.phase != IdPhase::other || column < 2)) {
            id.step(*p);
            if (column == 1) second = *p;
            ++p;
            ++column;
        }
        step_field(field, first, p);
        if (name_state == Name::before && column == 2 && second == '"') name_state = Name::inside;
        const unsigned char* feed = p;
        if (p < end && *p != '\n') feed = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (feed == nullptr) feed = end;
        if (name_state == Name::inside) {
            const void* quote = std::memchr(p, '"', static_cast<std::size_t>(feed - p));
            const unsigned char* stop = quote != nullptr ? static_cast<const unsigned char*>(quote) : feed;
            const auto size = static_cast<std::size_t>(stop - p);
            if (name != nullptr && line.name_size < name_limit)
                name->append(reinterpret_cast<const char*>(p), std::min(size, name_limit - line.name_size));
            line.name_size += size;
            if (quote != nullptr) {
                name_state = Name::closed;
                line.quoted_name = true;
            }
            // The field's quotes are the name's (` "Trenton"`). What follows
            // the closing quote is still to be checked.
            if (field == Field::inside) {
                if (quote != nullptr) field = Field::closed;
                step_field(field, quote != nullptr ? stop + 1 : feed, feed);
            } else {
                step_field(field, p, feed);
            }
        } else {
            step_field(field, p, feed);
        }
        column += static_cast<std::size_t>(feed - p);
        input.next = feed;
        if (feed < end) {
            ++input.next;
            line.feed = true;
            break;
        }
    }
    line.quoted_field = field == Field::closed;
    line.id_line = id.phase == IdPhase::digits || id.phase == IdPhase::trailing;
    if (line.id_line) {
        const unsigned long long bound = id.negative ? 1ULL << 63 : (1ULL << 63) - 1;
        line.id_in_range = !id.overflow && id.magnitude <= bound;
        if (line.id_in_range)
            line.id = id.negative ? static_cast<long long>(0 - id.magnitude) : static_cast<long long>(id.magnitude);
    }
    return true;
}

}  // namespace placelist
