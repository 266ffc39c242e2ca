#include "dem_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <new>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "helpers.h"
#include "simd.h"

namespace demtile {

GridPointer make_grid() {
    // Fresh pages from the system come zeroed, so the grid needs no clearing
    // pass. The tile is written across the profiles, a cell of each in
    // turn: on large pages, aligned to their size, that stays within three
    // address translations.
    void* block = mmap(nullptr, GRID_MAPPING + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t aligned = (start + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (aligned > start) munmap(block, aligned - start);
    if (std::uintptr_t end = start + GRID_MAPPING + LARGE_PAGE; end > aligned + GRID_MAPPING)
        munmap(reinterpret_cast<void*>(aligned + GRID_MAPPING), end - (aligned + GRID_MAPPING));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), GRID_MAPPING, MADV_HUGEPAGE);
#endif
    return GridPointer(reinterpret_cast<ElevationGrid*>(aligned));
}

void FreeGrid::operator()(ElevationGrid* grid) const { munmap(grid, GRID_MAPPING); }

void open_reader(DemReader& reader, std::FILE* file) {
    reader.file = file;
    reader.descriptor = -1;
    // Only bytes that were read are looked at, and the LOOK_BEHIND bytes.
    reader.storage = std::make_unique_for_overwrite<unsigned char[]>(LOOK_BEHIND + READ_BUFFER_SIZE);
    std::memset(reader.storage.get(), 0, LOOK_BEHIND);
    reader.lowest = reader.storage.get();
    reader.begin = reader.next = reader.end = reader.storage.get() + LOOK_BEHIND;
    reader.buffer_offset = 0;
    reader.read_error = 0;
    reader.ahead.starts = 0;
}

void open_reader(DemReader& reader, const unsigned char* data, std::size_t size) {
    reader.file = nullptr;
    reader.descriptor = -1;
    reader.storage.reset();
    reader.lowest = data;
    reader.begin = reader.next = data;
    reader.end = data + size;
    reader.buffer_offset = 0;
    reader.read_error = 0;
    reader.ahead.starts = 0;
}

std::size_t fill_buffer(DemReader& reader, std::size_t count) {
    auto held = static_cast<std::size_t>(reader.end - reader.next);
    if (held >= count || (reader.file == nullptr && reader.descriptor < 0) || reader.read_error != 0) return held;
    reader.ahead.starts = 0;  // the bytes move
    unsigned char* base = reader.storage.get() + LOOK_BEHIND;
    reader.buffer_offset += static_cast<std::uint64_t>(reader.next - reader.begin);
    std::memmove(base, reader.next, held);
    reader.begin = reader.next = base;
    while (held < count) {
        std::size_t got = 0;
        if (reader.file != nullptr) {
            errno = 0;
            got = std::fread(base + held, 1, READ_BUFFER_SIZE - held, reader.file);
            if (got == 0 && std::ferror(reader.file)) reader.read_error = errno != 0 ? errno : EIO;
        } else {
            const ssize_t read = pread(reader.descriptor, base + held, READ_BUFFER_SIZE - held,
                                       static_cast<off_t>(reader.position));
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) reader.read_error = errno;
            got = read > 0 ? static_cast<std::size_t>(read) : 0;
            reader.position += got;
        }
        held += got;
        if (got == 0) break;
    }
    reader.end = base + held;
    return held;
}

std::uint64_t reader_offset(const DemReader& reader) {
    return reader.buffer_offset + static_cast<std::uint64_t>(reader.next - reader.begin);
}

void skip_chars(DemReader& reader, std::size_t count) {
    while (count > 0) {
        std::size_t held = static_cast<std::size_t>(reader.end - reader.next);
        if (held == 0 && (held = fill_buffer(reader, 1)) == 0) return;
        std::size_t step = std::min(held, count);
        reader.next += step;
        count -= step;
    }
}

FieldText read_field(DemReader& reader) {
    FieldText field{};
    skip_chars(reader, 1);
    for (int i = 0; i < 23; ++i) {
        int c = get_char(reader);
        field.text[i] = c == END_OF_INPUT ? '\0' : static_cast<char>(c);
    }
    field.text[23] = '\0';
    return field;
}

void fix_exponent(char* text) {
    for (; *text != '\0'; ++text)
        if (*text == 'D' || *text == 'd') *text = 'E';
}

namespace {

inline bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_sign(int c) { return c == '+' || c == '-'; }

// A header number: the leading real number of the text, after the exponent
// letter is fixed. A text with no number, or one that overflows, holds none.
bool header_number(FieldText field, double& value) {
    char* start = is_sign(field.text[0]) ? field.text : field.text + 1;
    fix_exponent(start);
    char* stop = nullptr;
    double converted = std::strtod(start, &stop);
    if (stop == start || !std::isfinite(converted)) return false;
    value = converted;
    return true;
}

// Called at offset RECORD_A_CONTENT_END: moves the reader to the first type B
// record, or to LEGACY_PROFILE_OFFSET where its mark is not found.
void seek_profile_start(DemReader& reader) {
    constexpr std::string_view mark = PROFILE_START_MARK;
    constexpr std::size_t window = PROFILE_START_LAST - RECORD_A_CONTENT_END + mark.size();
    std::size_t held = std::min(fill_buffer(reader, window), window);
    const unsigned char* found = std::search(reader.next, reader.next + held, mark.begin(), mark.end());
    if (found != reader.next + held)
        skip_chars(reader, static_cast<std::size_t>(found - reader.next));
    else
        skip_chars(reader, LEGACY_PROFILE_OFFSET - RECORD_A_CONTENT_END);
}

}  // namespace

Token scan_token(DemReader& reader) {
    Token token;
    int c = get_char(reader);
    while (is_space(c)) c = get_char(reader);
    if (c == END_OF_INPUT) return token;
    token.present = true;

    // The leading integer: an optional sign, then digits, up to the first
    // other character. Magnitudes past 2^32 stop growing; they fit nothing.
    bool negative = false;
    std::uint64_t magnitude = 0;
    int digits = 0;
    bool converting = true;
    bool previous_digit = false;
    if (is_sign(c)) {
        negative = c == '-';
    } else if (is_digit(c)) {
        magnitude = static_cast<std::uint64_t>(c - '0');
        digits = 1;
        previous_digit = true;
    } else {
        converting = false;
    }
    for (;;) {
        c = peek_char(reader);
        if (c == END_OF_INPUT) break;
        if (is_space(c)) {
            ++reader.next;
            break;
        }
        if (is_digit(c)) {
            if (converting) {
                if (magnitude < (std::uint64_t{1} << 32))
                    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
                ++digits;
            }
            previous_digit = true;
        } else {
            if (previous_digit && is_sign(c)) break;  // the sign opens the next token
            converting = false;
            previous_digit = false;
        }
        ++reader.next;
    }

    std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (digits > 0 && magnitude <= limit) {
        token.has_number = true;
        auto signed_value = static_cast<std::int64_t>(magnitude);
        token.number = static_cast<std::int32_t>(negative ? -signed_value : signed_value);
    }
    return token;
}

using token_detail::ByteClasses;

ByteClasses token_detail::classify_block(const unsigned char* p) {
    ByteClasses classes;
#if defined(__SSE2__)
    for (unsigned k = 0; k < TOKEN_BLOCK / 16; ++k) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // Bytes from 0x80 up compare as negative, below every bound here.
        __m128i space = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
                                     _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('\t' - 1)),
                                                   _mm_cmplt_epi8(c, _mm_set1_epi8('\r' + 1))));
        __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        __m128i minus = _mm_cmpeq_epi8(c, _mm_set1_epi8('-'));
        __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), minus);
        const unsigned shift = 16 * k;
        classes.spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << shift;
        classes.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))} << shift;
        classes.signs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(sign))} << shift;
        classes.minus |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(minus))} << shift;
    }
#else
    for (unsigned i = 0; i < TOKEN_BLOCK; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (is_space(p[i])) classes.spaces |= bit;
        if (is_digit(p[i])) classes.digits |= bit;
        if (is_sign(p[i])) classes.signs |= bit;
        if (p[i] == '-') classes.minus |= bit;
    }
#endif
    return classes;
}

#if DEMTILE_X86_BUILD
// 32 bytes at a time.
[[gnu::target("avx2")]] ByteClasses token_detail::classify_block_avx2(const unsigned char* p) {
    ByteClasses classes;
    for (unsigned k = 0; k < TOKEN_BLOCK / 32; ++k) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        __m256i space = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')),
                                        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('\t' - 1)),
                                                         _mm256_cmpgt_epi8(_mm256_set1_epi8('\r' + 1), c)));
        __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                         _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
        __m256i minus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-'));
        __m256i sign = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')), minus);
        const unsigned shift = 32 * k;
        classes.spaces |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << shift;
        classes.digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << shift;
        classes.signs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(sign))} << shift;
        classes.minus |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(minus))} << shift;
    }
    return classes;
}

namespace {
// The instruction sets the wider ways of reading are built for, as the
// processor reports them.
#define DEMTILE_AVX2 "avx2,bmi,bmi2,popcnt,fma"
#define DEMTILE_AVX512 DEMTILE_AVX2 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"
const bool HAVE_AVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                                                  __builtin_cpu_supports("fma"));
}  // namespace

bool has_avx2() { return HAVE_AVX2; }

// The whole block at once, into mask registers.
[[gnu::target(DEMTILE_AVX512)]] ByteClasses token_detail::classify_block_avx512(const unsigned char* p) {
    const __m512i c = _mm512_loadu_si512(p);
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('-'));
    ByteClasses classes;
    classes.spaces = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(' ')) |
                     _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
    classes.digits = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    classes.signs = minus | _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('+'));
    classes.minus = minus;
    return classes;
}

// window_value for 8 windows at a time, one in each 64-bit lane.
[[gnu::target(DEMTILE_AVX512)]] void token_detail::window_values_avx512(const std::uint64_t* windows,
                                                                         std::size_t count, std::int32_t* values) {
    for (std::size_t i = 0; i < count; i += 8) {
        const auto lanes = static_cast<__mmask8>(count - i >= 8 ? 0xFF : (1u << (count - i)) - 1);
        const __m512i window = _mm512_maskz_loadu_epi64(lanes, windows + i);
        __m512i digits = _mm512_sub_epi8(window, _mm512_set1_epi8('0'));
        const __mmask64 is_digit = _mm512_cmplt_epu8_mask(digits, _mm512_set1_epi8(10));
        // 8 x the digits that end the window: the leading zero bits above
        // its last byte that is not a digit
        const __m512i run_bits = _mm512_lzcnt_epi64(_mm512_movm_epi8(_knot_mask64(is_digit)));
        digits = _mm512_and_si512(digits, _mm512_sllv_epi64(_mm512_set1_epi64(-1),
                                                            _mm512_sub_epi64(_mm512_set1_epi64(64), run_bits)));
        // pairs, fours, then all eight digits, the first byte the highest
        __m512i value = _mm512_madd_epi16(_mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A)),
                                          _mm512_set1_epi32(0x00010064));
        value = _mm512_add_epi64(_mm512_mul_epu32(value, _mm512_set1_epi64(10000)), _mm512_srli_epi64(value, 32));
        // negative where the byte before the digits is a minus
        const __m512i minus = _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8('-')));
        const __mmask8 negative = _mm512_movepi64_mask(_mm512_sllv_epi64(minus, run_bits));
        value = _mm512_mask_sub_epi64(value, negative, _mm512_setzero_si512(), value);
        const __m256i packed = _mm512_cvtepi64_epi32(value);
        _mm256_mask_storeu_epi32(values + i, lanes, packed);
    }
}

namespace {
const bool HAVE_AVX512 = HAVE_AVX2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                         __builtin_cpu_supports("avx512vl");
}  // namespace

bool has_avx512() { return HAVE_AVX512; }
#else
ByteClasses token_detail::classify_block_avx2(const unsigned char* p) { return classify_block(p); }
bool has_avx2() { return false; }
ByteClasses token_detail::classify_block_avx512(const unsigned char* p) { return classify_block(p); }
void token_detail::window_values_avx512(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
    for (std::size_t i = 0; i < count; ++i) values[i] = window_value(windows[i]);
}
bool has_avx512() { return false; }
#endif

namespace {

// The tokens that lie wholly within a classified block, the reader standing
// at its start: each marked where its digits would begin, past its sign if
// it starts with one.
struct BlockTokens {
    std::uint64_t marks = 0;
    std::uint64_t negatives = 0;  // the marks of the tokens that start with a minus
    unsigned resume = 0;          // where reading goes on once they are taken
};

// False where no token ends within the block.
[[gnu::always_inline]] inline bool block_tokens(const ByteClasses& classes, BlockTokens& tokens) {
    // The reader stands after a delimiter, or on a sign that split a token.
    const std::uint64_t splits = classes.signs & (classes.digits << 1);
    const std::uint64_t solid = ~classes.spaces;
    std::uint64_t starts = solid & ((classes.spaces << 1) | 1 | splits);
    // The last byte's follower is beyond the block, so no token ends there.
    const std::uint64_t ends = solid & ((classes.spaces >> 1) | (splits >> 1));
    if (ends == 0) return false;
    const auto last_end = static_cast<unsigned>(63 - std::countl_zero(ends));
    starts &= (std::uint64_t{2} << last_end) - 1;  // a token cut by the block's end waits
    // Past the last whole token, and past its delimiter unless that is a sign.
    tokens.resume = last_end + 1 + static_cast<unsigned>((classes.spaces >> (last_end + 1)) & 1);
    // Mark a token that starts with a sign at the byte after it; that byte
    // starts no token of its own, as it follows neither white space nor a
    // digit.
    const std::uint64_t signed_starts = starts & classes.signs;
    tokens.marks = (starts & ~classes.signs) | (signed_starts << 1);
    tokens.negatives = (signed_starts & classes.minus) << 1;
    return true;
}

// The token marks of a classified block, as find_tokens sets them.
[[gnu::always_inline]] inline bool mark_tokens(DemReader& reader, const ByteClasses& classes) {
    BlockTokens tokens;
    if (!block_tokens(classes, tokens)) return false;
    reader.ahead = TokenBlock{reader.next, tokens.marks, classes.digits, tokens.negatives, reader.next + tokens.resume};
    return true;
}

// find_tokens with the classification of `Kernel`, inlined where it is used.
template <class Kernel>
[[gnu::always_inline]] inline bool locate_tokens(DemReader& reader) {
    // 8 bytes past the block for the digit loads of block_token
    constexpr std::size_t needed = TOKEN_BLOCK + 8;
    ByteClasses classes;
    for (;;) {
        if (static_cast<std::size_t>(reader.end - reader.next) < needed && fill_buffer(reader, needed) < needed)
            return false;
        classes = Kernel::classify(reader.next);
        if (~classes.spaces != 0) break;
        reader.next += TOKEN_BLOCK;  // all white space, as where a record is padded
    }
    return mark_tokens(reader, classes);
}

// The ways of reading a block: byte classes and window values with the
// instructions a processor has. Each way is built into a reading loop of its
// own (token_values below) for those instructions.
struct BaselineKernel {
    static ByteClasses classify(const unsigned char* p) { return token_detail::classify_block(p); }
    static void values(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
        for (std::size_t i = 0; i < count; ++i) values[i] = token_detail::window_value(windows[i]);
    }
};

struct Avx2Kernel : BaselineKernel {
    static ByteClasses classify(const unsigned char* p) { return token_detail::classify_block_avx2(p); }
};

struct Avx512Kernel {
    static ByteClasses classify(const unsigned char* p) { return token_detail::classify_block_avx512(p); }
    static void values(const std::uint64_t* windows, std::size_t count, std::int32_t* values) {
        token_detail::window_values_avx512(windows, count, values);
    }
};

struct DispatchKernel {
    static ByteClasses classify(const unsigned char* p) {
        return has_avx2() ? token_detail::classify_block_avx2(p) : token_detail::classify_block(p);
    }
};

}  // namespace

bool find_tokens(DemReader& reader) { return locate_tokens<DispatchKernel>(reader); }

Token token_detail::long_number_token(const unsigned char* digits, unsigned count, bool negative) {
    std::uint64_t magnitude = 0;
    for (unsigned i = 0; i < count && magnitude < (std::uint64_t{1} << 32); ++i)
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    Token token{true, false, 0};
    if (magnitude <= (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1)) {
        token.has_number = true;
        auto value = static_cast<std::int64_t>(magnitude);
        token.number = static_cast<std::int32_t>(negative ? -value : value);
    }
    return token;
}

DemHeader read_header_bounds(DemReader& reader) {
    DemHeader header;

    char code[7] = {};
    skip_chars(reader, REFERENCE_SYSTEM_OFFSET);
    for (int i = 0; i < 6; ++i) {
        int c = get_char(reader);
        code[i] = c == END_OF_INPUT ? '\0' : static_cast<char>(c);
    }

    skip_chars(reader, CORNERS_OFFSET - (REFERENCE_SYSTEM_OFFSET + 6));
    FieldText south_west_x = read_field(reader);
    FieldText south_west_y = read_field(reader);
    skip_chars(reader, 48);  // north-west corner
    FieldText north_east_x = read_field(reader);
    FieldText north_east_y = read_field(reader);
    skip_chars(reader, RECORD_A_CONTENT_END - (CORNERS_OFFSET + 6 * 24));
    seek_profile_start(reader);
    header.profile_start = reader_offset(reader);

    struct Corner {
        const FieldText& text;
        const char* name;
        double divisor;
        double& bound;
    };
    const Corner corners[] = {
        {south_west_x, "south-west corner longitude", -3600.0, header.bounds.max_west},
        {south_west_y, "south-west corner latitude", 3600.0, header.bounds.min_north},
        {north_east_x, "north-east corner longitude", -3600.0, header.bounds.min_west},
        {north_east_y, "north-east corner latitude", 3600.0, header.bounds.max_north},
    };
    for (const Corner& corner : corners) {
        double arc_seconds = 0;
        if (!header_number(corner.text, arc_seconds)) {
            header.fault = HeaderFault::corner_not_number;
            header.bad_field = corner.name;
            return header;
        }
        corner.bound = arc_seconds / corner.divisor;
    }

    // A blank or non-numeric code is taken as geographic.
    char* stop = nullptr;
    long reference_system = std::strtol(code, &stop, 10);
    if (stop != code && reference_system != 0) {
        header.fault = HeaderFault::not_geographic;
        header.reference_system = reference_system;
    }
    return header;
}

std::int32_t token_detail::window_value(std::uint64_t window) {
    const std::uint64_t digits = window ^ (ONES * '0');
    // The top bit of each byte that is not a digit: 10 or more after the
    // change, found without a carry between bytes.
    const std::uint64_t others = ((((digits & (ONES * 0x7F)) + ONES * (0x80 - 10)) | digits) & (ONES * 0x80));
    const auto run_bits = static_cast<unsigned>(std::countl_zero(others));  // 8 x the digits at the end
    if (run_bits == 0) return 0;
    const auto value = static_cast<std::int32_t>(eight_digits_value(digits & (~std::uint64_t{0} << (64 - run_bits))));
    const bool negative = run_bits < 64 && ((window >> (56 - run_bits)) & 0xFF) == '-';
    return negative ? -value : value;
}

namespace {

// The digits of the leading integers of the marked tokens: adding a mark to
// the digit run it opens clears the run, carrying past its end.
inline std::uint64_t marked_runs(std::uint64_t digits, std::uint64_t marks) {
    return digits & ~(digits + (marks & digits));
}

// A run of 8 or more digits: a leading integer that long is not read
// through a window.
inline bool has_long_digit_run(std::uint64_t digits) {
    std::uint64_t run = digits & (digits >> 1);
    run &= run >> 2;
    run &= run >> 4;
    return run != 0;
}

// Where the windows of a block's marked tokens end: the last digit of each
// one's leading integer, or its mark where it has none. Adding a mark to the
// digit run it opens carries past the run's end.
inline std::uint64_t window_ends(std::uint64_t digits, std::uint64_t marks) {
    return (((digits + (marks & digits)) & ~digits) >> 1) | (marks & ~digits);
}

// Puts the windows that end at the first `count` bits of `ends`, in order,
// at `windows`, which has room for 8 more. A token's window is the 8 bytes
// that end at its bit; the bytes before the block are cleared, as they
// belong to none of its tokens.
[[gnu::always_inline]] inline void load_windows(const unsigned char* block, std::uint64_t ends, std::size_t count,
                                                std::uint64_t* windows) {
    const unsigned char* const base = block - 7;
    std::uint64_t rest = ends;
    auto next_window = [&] {
        std::uint64_t window = token_detail::load8(base + std::countr_zero(rest));
        rest &= rest - 1;
        return window;
    };
    // Eight at a time: the loops run as often for every block of like
    // tokens. Past the last token a load comes from the block's end.
    const auto first = static_cast<unsigned>(std::countr_zero(ends));
    windows[0] = next_window() & (~std::uint64_t{0} << (first < 7 ? 8 * (7 - first) : 0));
#pragma GCC unroll 7
    for (std::size_t j = 1; j < 8; ++j) windows[j] = next_window();
    for (std::size_t i = 8; i < count; i += 8) {
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j) windows[i + j] = next_window();
    }
}

// Takes up to `room` of the tokens found ahead as windows; returns their number.
[[gnu::always_inline]] inline std::size_t stage_windows(TokenBlock& block, std::uint64_t* windows, std::size_t room) {
    const auto tokens = static_cast<std::size_t>(std::popcount(block.starts));
    const std::size_t taken = std::min(tokens, room);
    load_windows(block.bytes, window_ends(block.digits, block.starts), taken, windows);
    if (taken == tokens) {
        block.starts = 0;
    } else {
        for (std::size_t i = 0; i < taken; ++i) block.starts &= block.starts - 1;
    }
    return taken;
}

// The most tokens a block can hold: one byte and a delimiter each.
constexpr std::size_t BLOCK_TOKENS_MAX = TOKEN_BLOCK / 2;

// The common case, block after block with the reader's place in registers:
// puts the windows of every token of whole blocks at `windows` while there
// is room for a block's tokens below `limit`, the buffer holds a block, and
// no block needs more than windows. Returns the new number staged.
template <class Kernel>
[[gnu::always_inline]] inline std::size_t stage_blocks(DemReader& reader, std::uint64_t* windows, std::size_t staged,
                                                       std::size_t limit) {
    // 8 bytes past the block, and 7 before it, for the window loads
    constexpr std::size_t needed = TOKEN_BLOCK + 8;
    const unsigned char* next = reader.next;
    const unsigned char* const end = reader.end;
    if (next - reader.lowest < 7) return staged;
    while (staged + BLOCK_TOKENS_MAX <= limit && static_cast<std::size_t>(end - next) >= needed) {
        const ByteClasses classes = Kernel::classify(next);
        if (~classes.spaces == 0) {
            next += TOKEN_BLOCK;
            continue;
        }
        BlockTokens tokens;
        if (!block_tokens(classes, tokens)) break;
        const std::uint64_t marks = tokens.marks;
        if (has_long_digit_run(marked_runs(classes.digits, marks))) break;
        const auto count = static_cast<std::size_t>(std::popcount(marks));
        load_windows(next, window_ends(classes.digits, marks), count, windows + staged);
        staged += count;
        next += tokens.resume;
    }
    reader.next = next;
    return staged;
}

// read_token_values with the instructions of `Kernel`. Tokens are gathered
// as windows, a chunk at a time, and converted together; those that a
// window cannot hold (8 digits or more, the last bytes of the input) are
// read one by one and their numbers put in afterwards.
template <class Kernel>
std::size_t token_values(DemReader& reader, std::int32_t* values, std::size_t count) {
    constexpr std::size_t chunk = 1024;
    std::uint64_t windows[chunk + 8];
    struct Number {
        std::size_t index;
        std::int32_t value;
    };
    Number numbers[chunk];  // tokens read one by one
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
            if (reader.ahead.starts == 0) {
                staged = stage_blocks<Kernel>(reader, windows, staged, wanted);
                if (staged == wanted) break;
                if (!locate_tokens<Kernel>(reader)) {
                    Token token = scan_token(reader);
                    if (!token.present) {
                        ended = true;
                        break;
                    }
                    take_alone(token);
                    continue;
                }
            }
            TokenBlock& block = reader.ahead;
            if (has_long_digit_run(marked_runs(block.digits, block.starts)) || block.bytes - reader.lowest < 7) {
                do take_alone(take_token(block));
                while (block.starts != 0 && staged < wanted);
            } else {
                staged += stage_windows(block, windows + staged, wanted - staged);
            }
            if (block.starts == 0) reader.next = block.resume;
        }
        Kernel::values(windows, staged, values + done);
        for (std::size_t i = 0; i < read_alone; ++i) values[done + numbers[i].index] = numbers[i].value;
        done += staged;
    }
    return done;
}

[[gnu::flatten]] std::size_t token_values_baseline(DemReader& reader, std::int32_t* values, std::size_t count) {
    return token_values<BaselineKernel>(reader, values, count);
}

#if DEMTILE_X86_BUILD
[[gnu::flatten, gnu::target(DEMTILE_AVX2)]] std::size_t token_values_avx2(DemReader& reader, std::int32_t* values,
                                                                               std::size_t count) {
    return token_values<Avx2Kernel>(reader, values, count);
}

[[gnu::flatten, gnu::target(DEMTILE_AVX512)]] std::size_t token_values_avx512(DemReader& reader, std::int32_t* values,
                                                                             std::size_t count) {
    return token_values<Avx512Kernel>(reader, values, count);
}
#endif

}  // namespace

bool token_detail::available(Instructions instructions) {
    switch (instructions) {
    case Instructions::avx512: return has_avx512();
    case Instructions::avx2: return has_avx2();
    case Instructions::baseline: break;
    }
    return true;
}

std::size_t token_detail::read_token_values(DemReader& reader, std::int32_t* values, std::size_t count,
                                            Instructions instructions) {
#if DEMTILE_X86_BUILD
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

std::size_t read_token_values(DemReader& reader, std::int32_t* values, std::size_t count) {
#if DEMTILE_X86_BUILD
    if (HAVE_AVX512) return token_values_avx512(reader, values, count);
    if (HAVE_AVX2) return token_values_avx2(reader, values, count);
#endif
    return token_values_baseline(reader, values, count);
}

ProfileMark find_profile_mark(const unsigned char* bytes, std::size_t size, std::uint64_t base) {
    constexpr std::string_view head = "     1";         // row 1
    constexpr std::string_view tail = "  1201     1";  // 1201 elevations, 1 column
    constexpr std::size_t column_width = 6;
    const unsigned char* const end = bytes + size;
    for (const unsigned char* at = bytes + head.size() + column_width;;) {
        const unsigned char* found = std::search(at, end, tail.begin(), tail.end());
        if (found == end) return {};
        const unsigned char* start = found - head.size() - column_width;
        at = found + 1;
        if (!std::equal(head.begin(), head.end(), start)) continue;
        int column = 0;
        bool digits = false;
        bool right_justified = true;
        for (const unsigned char* c = start + head.size(); c != found; ++c) {
            if (is_digit(*c)) {
                column = column * 10 + (*c - '0');
                digits = true;
            } else if (*c != ' ' || digits) {
                right_justified = false;
            }
        }
        if (digits && right_justified && column >= 2 && column <= PROFILE_POINTS)
            return {static_cast<std::int64_t>(base + static_cast<std::uint64_t>(start - bytes)), column - 1};
    }
}

namespace {

// Reads profiles `first` to `last` - 1 into the grid; returns the first that
// is not complete, or `last`.
int read_profile_range(DemReader& reader, ElevationGrid& grid, int first, int last, const ProgressHook& hook) {
    for (int profile = first; profile < last; ++profile) {
        if (hook) hook(PROFILE_POINTS - 1 - profile);
        std::int32_t header[PROFILE_HEADER_TOKENS];
        std::int32_t* elevations = grid.profiles[profile];
        std::size_t read = 0;
        if (read_token_values(reader, header, PROFILE_HEADER_TOKENS) == PROFILE_HEADER_TOKENS)
            read = read_token_values(reader, elevations, PROFILE_POINTS);
        if (read < PROFILE_POINTS) {
            std::fill(elevations + read, elevations + PROFILE_POINTS, 0);
            return profile;
        }
    }
    return last;
}

// The input offset where the reader's next token is marked (where its
// digits would begin), passing over the white space before it; none where
// the input ends first.
std::uint64_t next_mark_offset(DemReader& reader) {
    constexpr std::uint64_t none = ~std::uint64_t{0};
    if (reader.ahead.starts != 0)
        return reader.buffer_offset + static_cast<std::uint64_t>(reader.ahead.bytes - reader.begin) +
               static_cast<std::uint64_t>(std::countr_zero(reader.ahead.starts));
    int c = peek_char(reader);
    for (; is_space(c); c = peek_char(reader)) ++reader.next;
    if (c == END_OF_INPUT) return none;
    return reader_offset(reader) + (is_sign(c) ? 1 : 0);
}

// A share of the profiles and the reader that reads it: profiles `first` to
// `stop` - 1, the first of them from the record at input offset `start`.
struct ProfileShare {
    DemReader* reader = nullptr;
    std::uint64_t start = 0;
    int first = 0;
    int stop = PROFILE_POINTS;
    int end = 0;  // the first profile not complete, or `stop`
};

// Where `reader` stands in its file: the file, the file position of the
// reader's offset 0, and the file's size; false where it is not a regular
// file read from a known position.
bool file_layout(const DemReader& reader, int& descriptor, std::uint64_t& origin, std::uint64_t& size) {
    if (reader.file == nullptr) return false;
    descriptor = fileno(reader.file);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const off_t at = ftello(reader.file);  // where `reader.end` stands
    const std::uint64_t taken = reader.buffer_offset + static_cast<std::uint64_t>(reader.end - reader.begin);
    if (at < 0 || static_cast<std::uint64_t>(at) < taken) return false;
    origin = static_cast<std::uint64_t>(at) - taken;
    size = static_cast<std::uint64_t>(status.st_size);
    return size >= origin;
}

// Divides the profiles that `reader` has yet to read into up to `wanted`
// shares, at the first profile record past each equal part of what is left,
// and opens a reader (of `readers`) on each share but the first. Returns the
// number of shares.
int divide_profiles(DemReader& reader, int wanted, ProfileShare* shares, DemReader* readers) {
    shares[0] = ProfileShare{&reader, reader_offset(reader), 0, PROFILE_POINTS, 0};
    if (wanted == 1) return 1;
    const std::uint64_t here = reader_offset(reader);
    int descriptor = -1;
    std::uint64_t origin = 0, size = 0;
    std::uint64_t left = 0;
    if (reader.file == nullptr && reader.descriptor < 0)
        left = static_cast<std::uint64_t>(reader.end - reader.next);
    else if (file_layout(reader, descriptor, origin, size) && size - origin > here)
        left = size - origin - here;
    if (left == 0) return 1;

    constexpr std::size_t look = std::size_t{1} << 16;  // a profile's records, and more
    std::unique_ptr<unsigned char[]> looked;
    int count = 1;
    try {
        for (int k = 1; k < wanted; ++k) {
            const std::uint64_t from = here + left * static_cast<std::uint64_t>(k) / static_cast<std::uint64_t>(wanted);
            ProfileMark mark;
            if (descriptor < 0) {
                const unsigned char* at = reader.next + (from - here);
                mark = find_profile_mark(at, std::min<std::size_t>(look, static_cast<std::size_t>(reader.end - at)), from);
            } else {
                if (looked == nullptr) looked = std::make_unique_for_overwrite<unsigned char[]>(look);
                const ssize_t got = pread(descriptor, looked.get(), look, static_cast<off_t>(origin + from));
                if (got <= 0) break;
                mark = find_profile_mark(looked.get(), static_cast<std::size_t>(got), from);
            }
            const ProfileShare& before = shares[count - 1];
            if (mark.offset < 0 || static_cast<std::uint64_t>(mark.offset) <= before.start || mark.profile <= before.first)
                continue;
            DemReader& later = readers[count - 1];
            const auto start = static_cast<std::uint64_t>(mark.offset);
            if (descriptor < 0) {
                const unsigned char* at = reader.next + (start - here);
                open_reader(later, at, static_cast<std::size_t>(reader.end - at));
            } else {
                open_reader(later, nullptr);
                later.descriptor = descriptor;
                later.position = origin + start;
            }
            later.buffer_offset = start;
            shares[count - 1].stop = mark.profile;
            shares[count] = ProfileShare{&later, start, mark.profile, PROFILE_POINTS, 0};
            ++count;
        }
    } catch (const std::bad_alloc&) {
        // fewer shares: no memory for another reader's buffer
    }
    return count;
}

}  // namespace

int profile_readers() { return std::min(usable_processors(), DEFAULT_READERS); }

DEMTILE_HOT_LOOP int read_profiles(DemReader& reader, ElevationGrid& grid, const ProgressHook& hook, int wanted) {
    // The threads take the shares in turn, so that one that starts late
    // holds up no one: the calling thread reads the first share, then any
    // share that no other thread has taken.
    ProfileShare shares[MOST_READERS];
    DemReader readers[MOST_READERS - 1];
    const int count = divide_profiles(reader, std::clamp(wanted, 1, MOST_READERS), shares, readers);
    std::atomic<int> untaken{1};
    auto take_shares = [&] {
        for (int k; (k = untaken.fetch_add(1)) < count;) {
            ProfileShare& share = shares[k];
            share.end = read_profile_range(*share.reader, grid, share.first, share.stop, nullptr);
        }
    };
    std::thread threads[MOST_READERS - 1];
    for (int k = 0; k < count - 1; ++k) {
        try {
            threads[k] = start_helper(take_shares);
        } catch (const std::exception&) {  // no thread, or no memory for one
            break;                            // those there are read the rest
        }
    }
    shares[0].end = read_profile_range(reader, grid, 0, shares[0].stop, hook);
    take_shares();
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();

    // Follow the shares while each reader came to the next one's record;
    // where one did not, it reads on from there by itself.
    int complete = shares[0].end;
    int share = 0;
    auto show = [&](int from, int to) {
        if (hook)
            for (int profile = from; profile <= to; ++profile) hook(PROFILE_POINTS - 1 - profile);
    };
    for (;;) {
        const ProfileShare& current = shares[share];
        if (current.end < current.stop) {
            // The input ends (or fails) in this share: where its reader is
            // the first, or the last with no failure, that is where it ends.
            const bool ends_here = share == 0 || (share == count - 1 && current.reader->read_error == 0);
            if (ends_here) {
                if (share > 0) show(current.first, current.end);
                complete = current.end;
                break;
            }
        }
        if (current.end == current.stop && share == count - 1) {
            if (share > 0) show(current.first, PROFILE_POINTS - 1);
            complete = PROFILE_POINTS;
            break;
        }
        const ProfileShare* next = current.end == current.stop ? &shares[share + 1] : nullptr;
        if (next != nullptr && next_mark_offset(*current.reader) == next->start + 5) {
            if (share > 0) show(current.first, current.stop - 1);
            ++share;
            continue;
        }
        // This share's reader did not come to the next one's record, or the
        // next one failed: read on from the end of this share, or of the one
        // before it.
        if (current.end < current.stop)
            --share;  // whose columns have been shown
        else if (share > 0)
            show(current.first, current.stop - 1);
        const ProfileShare& last = shares[share];
        complete = read_profile_range(*last.reader, grid, last.stop, PROFILE_POINTS, hook);
        break;
    }
    if (shares[share].reader != &reader && reader.read_error == 0) reader.read_error = shares[share].reader->read_error;
    // Clear what the shares read beyond the profiles that count.
    int read_until = 0;
    for (int k = 0; k < count; ++k) read_until = std::max(read_until, std::min(shares[k].end + 1, shares[k].stop));
    for (int profile = complete + 1; profile < read_until; ++profile) std::fill_n(grid.profiles[profile], PROFILE_POINTS, 0);
    return complete;
}

}  // namespace demtile
