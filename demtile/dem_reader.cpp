#include "dem_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DEMTILE_HAS_AVX2_BUILD 1
#else
#define DEMTILE_HAS_AVX2_BUILD 0
#endif

namespace demtile {

GridPointer make_grid() {
    // Fresh pages from the system come zeroed, so the grid needs no clearing
    // pass. Each strip of profiles goes in a row at a time, down the whole
    // grid: on large pages, aligned to their size, that stays within three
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
    reader.storage = std::make_unique<unsigned char[]>(READ_BUFFER_SIZE);
    reader.begin = reader.next = reader.end = reader.storage.get();
    reader.buffer_offset = 0;
    reader.read_error = 0;
    reader.ahead.starts = 0;
}

void open_reader(DemReader& reader, const unsigned char* data, std::size_t size) {
    reader.file = nullptr;
    reader.storage.reset();
    reader.begin = reader.next = data;
    reader.end = data + size;
    reader.buffer_offset = 0;
    reader.read_error = 0;
    reader.ahead.starts = 0;
}

std::size_t fill_buffer(DemReader& reader, std::size_t count) {
    auto held = static_cast<std::size_t>(reader.end - reader.next);
    if (held >= count || reader.file == nullptr || reader.read_error != 0) return held;
    reader.ahead.starts = 0;  // the bytes move
    unsigned char* base = reader.storage.get();
    reader.buffer_offset += static_cast<std::uint64_t>(reader.next - reader.begin);
    std::memmove(base, reader.next, held);
    reader.begin = reader.next = base;
    while (held < count) {
        errno = 0;
        std::size_t got = std::fread(base + held, 1, READ_BUFFER_SIZE - held, reader.file);
        held += got;
        if (got == 0) {
            if (std::ferror(reader.file)) reader.read_error = errno != 0 ? errno : EIO;
            break;
        }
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

#if DEMTILE_HAS_AVX2_BUILD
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
const bool HAVE_AVX2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
}  // namespace

bool token_detail::has_avx2() { return HAVE_AVX2; }
#else
ByteClasses token_detail::classify_block_avx2(const unsigned char* p) { return classify_block(p); }
bool token_detail::has_avx2() { return false; }
#endif

namespace {

// find_tokens, inlined where the profiles are read.
[[gnu::always_inline]] inline bool locate_tokens(DemReader& reader) {
    // 8 bytes past the block for the digit loads of block_token
    constexpr std::size_t needed = TOKEN_BLOCK + 8;
    ByteClasses classes;
    for (;;) {
        if (static_cast<std::size_t>(reader.end - reader.next) < needed && fill_buffer(reader, needed) < needed)
            return false;
#if DEMTILE_HAS_AVX2_BUILD
        classes = HAVE_AVX2 ? token_detail::classify_block_avx2(reader.next) : token_detail::classify_block(reader.next);
#else
        classes = token_detail::classify_block(reader.next);
#endif
        if (~classes.spaces != 0) break;
        reader.next += TOKEN_BLOCK;  // all white space, as where a record is padded
    }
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
    const unsigned char* resume = reader.next + last_end + 1 + ((classes.spaces >> (last_end + 1)) & 1);
    // Mark a token that starts with a sign at the byte after it; that byte
    // starts no token of its own, as it follows neither white space nor a
    // digit.
    const std::uint64_t signed_starts = starts & classes.signs;
    const std::uint64_t marks = (starts & ~classes.signs) | (signed_starts << 1);
    reader.ahead = TokenBlock{reader.next, marks, classes.digits, (signed_starts & classes.minus) << 1, resume};
    return true;
}

}  // namespace

DEMTILE_HOT_LOOP bool find_tokens(DemReader& reader) { return locate_tokens(reader); }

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

namespace {

// Reads the PROFILE_POINTS elevations of a profile into `elevations`, 0 for
// a token with no number; false where the input ends first, the elevations
// it did not reach 0. The tokens found ahead are taken in one loop
// over the block's bits, held in locals: next_token's work without its
// trips through memory.
[[gnu::always_inline]] inline bool read_elevations(DemReader& reader, std::int32_t* elevations) {
    std::int32_t* target = elevations;
    std::int32_t* const end = elevations + PROFILE_POINTS;
    while (target != end) {
        if (reader.ahead.starts == 0 && !locate_tokens(reader)) {
            Token token = scan_token(reader);
            if (!token.present) {
                std::fill(target, end, 0);
                return false;
            }
            *target++ = token.has_number ? token.number : 0;
            continue;
        }
        TokenBlock block = reader.ahead;
        do {
            auto at = static_cast<unsigned>(std::countr_zero(block.starts));
            block.starts &= block.starts - 1;
            Token token = block_token(block, at);
            *target++ = token.has_number ? token.number : 0;
        } while (block.starts != 0 && target != end);
        reader.ahead.starts = block.starts;
        if (block.starts == 0) reader.next = block.resume;
    }
    return true;
}

// Profiles are gathered a strip at a time, each in a row of its own, and
// then go into the grid together: a grid row's cells of a strip share one
// cache line, where a profile by itself would touch a line a cell.
constexpr int STRIP_PROFILES = 16;

// Copies the first `count` profiles of `strip` into the grid, profile k into
// column `column` - k.
void store_strip(ElevationGrid& grid, const std::int32_t* strip, int count, int column) {
    const int west = column - count + 1;  // the strip's last profile
    for (int row = 0; row < PROFILE_POINTS; ++row) {
        // a grid row's cells of the strip, west to east, written in one piece
        std::int32_t line[STRIP_PROFILES];
        for (int j = 0; j < count; ++j) line[j] = strip[(count - 1 - j) * PROFILE_POINTS + row];
        if (count == STRIP_PROFILES)  // a copy of fixed size: a few vector moves
            std::memcpy(&cell(grid, row, west), line, sizeof line);
        else
            std::memcpy(&cell(grid, row, west), line, static_cast<std::size_t>(count) * sizeof line[0]);
    }
}

}  // namespace

DEMTILE_HOT_LOOP int read_profiles(DemReader& reader, ElevationGrid& grid, const ProgressHook& hook) {
    auto strip = std::make_unique_for_overwrite<std::int32_t[]>(STRIP_PROFILES * PROFILE_POINTS);
    int strip_column = PROFILE_POINTS - 1;  // the column of the strip's first profile
    int in_strip = 0;
    for (int column = PROFILE_POINTS - 1; column >= 0; --column) {
        const int complete = PROFILE_POINTS - 1 - column;
        if (hook) hook(column);
        std::int32_t* profile = &strip[static_cast<std::size_t>(in_strip) * PROFILE_POINTS];
        bool whole = true;
        for (int i = 0; i < PROFILE_HEADER_TOKENS && whole; ++i) whole = next_token(reader).present;
        if (!whole) std::fill_n(profile, PROFILE_POINTS, 0);
        whole = whole && read_elevations(reader, profile);
        ++in_strip;
        if (!whole || in_strip == STRIP_PROFILES || column == 0) {
            store_strip(grid, strip.get(), in_strip, strip_column);
            if (!whole) return complete;
            strip_column = column - 1;
            in_strip = 0;
        }
    }
    return PROFILE_POINTS;
}

}  // namespace demtile
