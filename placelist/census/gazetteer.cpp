/*
 * Reads a table of separated text line by line and hands its records to a CensusListing. The
 * header gives the position of each wanted column; list_lines() then finds each line's end and its
 * separators in one scan and first tries quick_place(), which composes straight into the listing's
 * batch. A line it declines is split into a CensusRecord, checked for its number of fields and
 * passed to place(), which reports what it cannot use. The scan has baseline, AVX2 and AVX-512
 * forms that fill the same LineScan, whose pointers lead into the stream's buffer and so hold only
 * for the current line.
 */
#include "census/gazetteer.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "message_text.h"
#include "x86_intrinsics.h"

namespace placelist {

namespace {

// Calls `each(index, field)` for each field of a line, split at
// `separator`. Returns the number of fields.
template <class Each>
std::size_t for_each_field(std::string_view line, char separator, Each each) {
    const char* p = line.data();
    const char* const end = p + line.size();
    std::size_t index = 0;
    // There is one field more than there are separators: "a", two tabs and "b" give three fields,
    // the middle one empty, and an empty line gives one empty field.
    for (;;) {
        const auto* tab = static_cast<const char*>(std::memchr(p, separator, static_cast<std::size_t>(end - p)));
        const char* const stop = tab != nullptr ? tab : end;
        each(index++, std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (tab == nullptr) return index;
        p = tab + 1;
    }
}

// Takes off one carriage return at most, the one that a CR LF line end leaves behind.
std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

namespace {

using gazetteer_detail::LineScan;

// 64 bytes, so that the matches of a block fill one 64-bit mask, a bit for each byte.
constexpr std::size_t BLOCK = 64;

// Counts every separator but stores only the first TABS_HELD. A count above TABS_HELD therefore
// tells the reader of the scan that positions are missing.
inline void note_tab(LineScan& scan, const unsigned char* at) {
    if (scan.tabs < gazetteer_detail::TABS_HELD) scan.tab[scan.tabs] = at;
    ++scan.tabs;
}

// The bytes a line is scanned for: its separator and its line end.
struct LineBytes {
    char separator = '\t', line_end = '\n';
};

// Scans the bytes from `p` up to a line end, one byte at a time.
void scan_bytes(const unsigned char* p, const unsigned char* end, LineScan& scan, LineBytes bytes) {
    // `scan.tabs` is added to, not reset, so that scan_blocks() can use this for the end of a line
    // it has begun. The caller sets the count first.
    const auto separator = static_cast<unsigned char>(bytes.separator), line_end = static_cast<unsigned char>(bytes.line_end);
    for (; p < end; ++p) {
        if (*p == line_end) {
            scan.feed = p;
            return;
        }
        if (*p == separator) note_tab(scan, p);
    }
    // A feed equal to `end` means that no line end was found.
    scan.feed = end;
}

// For the 64 bytes at `p`: a bit for each separator, and a bit for each
// line end.
struct BlockMasks {
    std::uint64_t tabs = 0, feeds = 0;
};

// Bit i of each mask stands for the byte p[i], so the lowest set bit is the earliest match.
// scan_blocks() relies on that order.
[[gnu::always_inline]] inline BlockMasks masks_baseline(const unsigned char* p, LineBytes bytes) {
    BlockMasks masks;
#if defined(__SSE2__)
    const __m128i separator = _mm_set1_epi8(bytes.separator), line_end = _mm_set1_epi8(bytes.line_end);
    for (unsigned k = 0; k < BLOCK / 16; ++k) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const unsigned shift = 16 * k;
        // Each 16-byte compare gives 16 bits, which the shift moves to their place in the block. A
        // tab at byte 20 is bit 4 of the second compare (k = 1), and 4 + 16 makes it bit 20.
        masks.tabs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, separator)))} << shift;
        masks.feeds |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, line_end)))} << shift;
    }
#else
    for (unsigned i = 0; i < BLOCK; ++i) {
        if (p[i] == static_cast<unsigned char>(bytes.separator)) masks.tabs |= std::uint64_t{1} << i;
        if (p[i] == static_cast<unsigned char>(bytes.line_end)) masks.feeds |= std::uint64_t{1} << i;
    }
#endif
    return masks;
}

#if X86_INTRINSICS
[[gnu::target(COMMON_AVX2)]] inline BlockMasks masks_avx2(const unsigned char* p, LineBytes bytes) {
    BlockMasks masks;
    const __m256i separator = _mm256_set1_epi8(bytes.separator), line_end = _mm256_set1_epi8(bytes.line_end);
    for (unsigned k = 0; k < BLOCK / 32; ++k) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const unsigned shift = 32 * k;
        // The movemask result is a signed int, negative when byte 31 matches. The cast to 32
        // unsigned bits keeps the sign from spreading into the upper half of the mask.
        masks.tabs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, separator)))} << shift;
        masks.feeds |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, line_end)))} << shift;
    }
    return masks;
}

// One compare covers the whole block and gives its 64-bit mask directly, with nothing to shift or
// join.
[[gnu::target(COMMON_AVX512)]] inline BlockMasks masks_avx512(const unsigned char* p, LineBytes bytes) {
    const __m512i c = _mm512_loadu_si512(p);
    BlockMasks masks;
    masks.tabs = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(bytes.separator));
    masks.feeds = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(bytes.line_end));
    return masks;
}
#endif

// Counts the bits set, for an instruction set without a popcount
// instruction (the baseline's std::popcount would be a library call).
inline std::size_t bits_set(std::uint64_t x) {
    // Sums neighbouring groups in place: first pairs of bits, then groups of four, then bytes. For
    // 0xFF the steps give 0xAA, 0x44 and 0x08, that is, eight bits.
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    // The multiplication adds all eight byte counts into the top byte. Their sum is at most 64, so
    // it cannot overflow that byte.
    return static_cast<std::size_t>((x * 0x0101010101010101) >> 56);
}

// The mask function is a template argument, not a pointer passed at run time, so that it can be
// inlined into the loop. POPCNT is true only for the forms whose instruction set has the
// instruction.
template <BlockMasks (*Masks)(const unsigned char*, LineBytes), bool POPCNT>
[[gnu::always_inline]] inline void scan_blocks(const unsigned char* p, const unsigned char* end, LineScan& scan,
                                               LineBytes bytes) {
    // A block may start storing at index TABS_HELD and add up to 64 entries, so the array needs
    // that much room past TABS_HELD.
    static_assert(std::size(LineScan{}.tab) >= gazetteer_detail::TABS_HELD + BLOCK);
    std::size_t tabs = 0;
    for (; static_cast<std::size_t>(end - p) >= BLOCK; p += BLOCK) {
        BlockMasks masks = Masks(p, bytes);
        // `feeds & (0 - feeds)` keeps the lowest set bit, and subtracting 1 sets all bits below
        // it. With feeds at bytes 2 and 4 (binary 10100) this gives 100, then 011, so only tabs at
        // bytes 0 and 1 remain.
        if (masks.feeds != 0) masks.tabs &= (masks.feeds & (0 - masks.feeds)) - 1;  // those before the feed
        const std::size_t count = POPCNT ? static_cast<std::size_t>(std::popcount(masks.tabs)) : bits_set(masks.tabs);
        // Past this limit only the count goes on, and list_lines() splits such a line with
        // split_record() instead.
        if (tabs <= gazetteer_detail::TABS_HELD) {  // there is room for all of the block's
            // Always write eight entries, however many tabs the block has
            // (with no tab left, an entry is p + 64). A fixed count spares
            // the processor a branch it would guess block by block. Then
            // write any more.
            for (std::size_t i = 0; i < 8; ++i, masks.tabs &= masks.tabs - 1) scan.tab[tabs + i] = p + std::countr_zero(masks.tabs);
            // The first loop has cleared the eight lowest bits, so this one goes on from the ninth
            // tab. With ten tabs it writes two more entries.
            for (std::size_t i = 8; i < count; ++i, masks.tabs &= masks.tabs - 1) scan.tab[tabs + i] = p + std::countr_zero(masks.tabs);
        }
        // Advances by the true count, so the next block overwrites the spare entries, or they lie
        // past `scan.tabs`, where they are not read.
        tabs += count;
        if (masks.feeds != 0) {
            scan.tabs = tabs;
            scan.feed = p + std::countr_zero(masks.feeds);
            return;
        }
    }
    // Fewer than 64 bytes are left, and a block load would read past `end`. The count must be
    // stored first, because scan_bytes() continues from it.
    scan.tabs = tabs;
    scan_bytes(p, end, scan, bytes);
}

void scan_baseline(const unsigned char* p, const unsigned char* end, LineScan& scan, LineBytes bytes) {
    scan_blocks<masks_baseline, false>(p, end, scan, bytes);
}
#if X86_INTRINSICS
// `flatten` asks for the mask function to be inlined here, under the same target, so that the loop
// makes no call for each block.
[[gnu::target(COMMON_AVX2), gnu::flatten]] void scan_avx2(const unsigned char* p, const unsigned char* end, LineScan& scan,
                                                             LineBytes bytes) {
    scan_blocks<masks_avx2, true>(p, end, scan, bytes);
}
[[gnu::target(COMMON_AVX512), gnu::flatten]] void scan_avx512(const unsigned char* p, const unsigned char* end,
                                                                 LineScan& scan, LineBytes bytes) {
    scan_blocks<masks_avx512, true>(p, end, scan, bytes);
}
#endif

}  // namespace

void gazetteer_detail::scan_line_plain(const unsigned char* p, const unsigned char* end, LineScan& scan, char separator,
                                       char line_end) {
    // scan_bytes() only adds to the count, so a LineScan used before must be zeroed here.
    scan.tabs = 0;
    scan_bytes(p, end, scan, LineBytes{separator, line_end});
}

namespace {

using ScanLine = void (*)(const unsigned char* p, const unsigned char* end, LineScan& scan, LineBytes bytes);

// Without x86 intrinsics, every choice ends at the baseline scan.
ScanLine scan_line_for(Instructions instructions) {
    switch (instructions) {
    case Instructions::baseline: break;
#if X86_INTRINSICS
    case Instructions::avx2: return scan_avx2;
    case Instructions::avx512: return scan_avx512;
#else
    default: break;
#endif
    }
    return scan_baseline;
}

}  // namespace

void gazetteer_detail::scan_line(const unsigned char* p, const unsigned char* end, LineScan& scan, Instructions instructions,
                                 char separator, char line_end) {
    // Looks the scan up at each call; list_lines() does so once, before its loop.
    scan_line_for(instructions)(p, end, scan, LineBytes{separator, line_end});
}

HeaderKind read_gazetteer_header(std::string_view line, GazetteerColumns& columns, std::string& missing) {
    columns = GazetteerColumns{};
    missing.clear();
    // Drops a UTF-8 byte order mark, which would otherwise stick to the first column's name and
    // keep it from matching.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = without_carriage_return(line);
    // The bar is taken only if the header has no tab at all. A header with both keeps the default
    // separator, and its bars are part of the names.
    if (line.find('\t') == std::string_view::npos && line.find('|') != std::string_view::npos) columns.separator = '|';
    columns.count = for_each_field(line, columns.separator, [&](std::size_t index, std::string_view field) {
        field = trim_blanks(field);
        auto take = [&](std::size_t& column) {
            // If a name occurs twice, its first column counts.
            if (column == NO_COLUMN) column = index;
        };
        if (field == "NAME") take(columns.name);
        else if (field == "INTPTLAT") take(columns.latitude);
        else if (field == "GEOID") take(columns.geoid);
        else if (field == "LSAD") take(columns.lsad);
        else if ((field == "INTPTLONG" || field == "INTPTLON") && columns.longitude == NO_COLUMN) {
            columns.longitude = index;
            // The name is kept as the file spells it, so that messages about a point can quote the
            // right column.
            columns.longitude_name = field;
        }
    });
    // GEOID and LSAD are not required: without them a record is still a place, and messages name
    // it by its line.
    if (columns.name != NO_COLUMN && columns.latitude != NO_COLUMN && columns.longitude != NO_COLUMN)
        return HeaderKind::gazetteer;
    const bool named = columns.name != NO_COLUMN || columns.geoid != NO_COLUMN || columns.latitude != NO_COLUMN ||
                       columns.longitude != NO_COLUMN;
    // A single column, or none of the four names tested, is not taken for a header. Columns GEOID
    // and NAME alone give other_columns, with `missing` set to "INTPTLAT, INTPTLONG".
    if (columns.count < 2 || !named) return HeaderKind::none;
    for (const auto& [column, text] : {std::pair{columns.name, "NAME"}, std::pair{columns.latitude, "INTPTLAT"},
                                       std::pair{columns.longitude, "INTPTLONG"}})
        if (column == NO_COLUMN) missing += std::string(missing.empty() ? "" : ", ") + text;
    return HeaderKind::other_columns;
}

// Searches the line itself, so it works for any number of separators. The fields are views into
// `line` and hold only while its bytes stay in place.
void gazetteer_detail::split_record(std::string_view line, const GazetteerColumns& columns, RecordFields& fields) {
    CensusRecord& record = fields.record;
    record = CensusRecord{};
    fields.count = for_each_field(line, columns.separator, [&](std::size_t index, std::string_view field) {
        if (index == columns.name) record.name = field;
        else if (index == columns.latitude) record.latitude = field;
        else if (index == columns.longitude) record.longitude = field;
        if (index == columns.geoid) record.geoid = field;
        if (index == columns.lsad) record.lsad = field;
    });
}

// Takes the fields from the scan's positions without searching again. The scan must be of this
// very line, with at most TABS_HELD separators, since later positions are not stored.
void gazetteer_detail::split_scanned(std::string_view line, const LineScan& scan, const GazetteerColumns& columns,
                                     RecordFields& fields) {
    CensusRecord& record = fields.record;
    record = CensusRecord{};
    fields.count = scan.tabs + 1;
    const auto* const start = reinterpret_cast<const unsigned char*>(line.data());
    auto field = [&](std::size_t index) -> std::string_view {
        // A record shorter than the header gets empty fields here rather than a read past its
        // separators; list_lines() then reports the count.
        if (index >= fields.count) return {};
        const unsigned char* first = index == 0 ? start : scan.tab[index - 1] + 1;
        // The last field ends with `line`, not at the feed, so a carriage return already taken off
        // stays out. With separators at bytes 7 and 10, field 1 is bytes 8 and 9, and field 2
        // starts at byte 11.
        const unsigned char* last = index < scan.tabs ? scan.tab[index] : start + line.size();
        return std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first));
    };
    record.name = field(columns.name);
    record.latitude = field(columns.latitude);
    record.longitude = field(columns.longitude);
    if (columns.geoid != NO_COLUMN) record.geoid = field(columns.geoid);
    if (columns.lsad != NO_COLUMN) record.lsad = field(columns.lsad);
}

// Returns the end of the line composed at `into`, or null to have the record go the plain way.
// Nothing is reported here, and the listing counts the line only once placed() is called.
char* gazetteer_detail::quick_place(std::string_view line, const LineScan& scan, const GazetteerColumns& columns,
                                     const PlaceFormat& format, char* into) {
    // With the header's number of fields and all positions stored, every column index is in range,
    // so the `field` below needs no check of its own.
    if (scan.tabs + 1 != columns.count || scan.tabs > TABS_HELD) return nullptr;
    const auto* const start = reinterpret_cast<const unsigned char*>(line.data());
    auto field = [&](std::size_t index) -> std::string_view {
        const unsigned char* first = index == 0 ? start : scan.tab[index - 1] + 1;
        const unsigned char* last = index < scan.tabs ? scan.tab[index] : start + line.size();
        return std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(last - first));
    };
    const std::string_view name = field(columns.name);
    // line_room() promises room only for names up to this size.
    if (name.size() > CensusListing::QUICK_NAME_MOST) return nullptr;
    return place_detail::quick_place_line(into, name, field(columns.latitude), field(columns.longitude), format);
}

namespace {

// Whether a record's fields are the header's own names (NAME, INTPTLAT).
bool is_header_again(const CensusRecord& record) {
    // Both names must match, so a place called NAME with a real latitude is still a record.
    return !record.latitude.empty() && trim_blanks(record.latitude) == "INTPTLAT" && trim_blanks(record.name) == "NAME";
}

// Walks over the lines of the listing: with the block scan of
// `*instructions`, or with the plain rules alone if it is null.
FileResult list_lines(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing,
                      const Instructions* instructions) {
    FileResult result;
    listing.longitude_column = columns.longitude_name;
    listing.encoding = TextEncoding::utf8;  // where a name is valid UTF-8; else Latin-1
    const bool streamed = common::is_streamed(input);
    const ScanLine scan_line = instructions != nullptr ? scan_line_for(*instructions) : nullptr;
    const LineBytes bytes{columns.separator, columns.line_end};
    gazetteer_detail::RecordFields fields;
    LineScan scan;
    std::size_t number = 1;  // the header's line
    for (;;) {
        // No bytes means the end of the input or a failed read; `input.failure`, looked at after
        // the loop, tells which.
        if (input.next == input.end && fill_stream(input, 1) == 0) break;
        auto find_feed = [&]() -> const unsigned char* {
            if (instructions == nullptr)
                return static_cast<const unsigned char*>(
                    std::memchr(input.next, columns.line_end, static_cast<std::size_t>(input.end - input.next)));
            // Each call scans from the start of the line and fills `scan` anew.
            scan_line(input.next, input.end, scan, bytes);
            return scan.feed < input.end ? scan.feed : nullptr;
        };
        const unsigned char* feed = find_feed();
        if (feed == nullptr) {
            // No line end is in the buffer, so more is read and the line is scanned again from its
            // start. That also renews the separator positions, which must point into the buffer as
            // it is after the fill.
            const std::size_t held = fill_stream(input, common::STREAM_BUFFER_SIZE);
            feed = find_feed();
            // A full buffer without a line end means that the line cannot be held whole. It gets
            // one number and one message, and so the lines after it keep their true numbers.
            if (feed == nullptr && streamed && held >= common::STREAM_BUFFER_SIZE) {
                ++number;
                listing.report("line " + std::to_string(number) + ": longer than " +
                               std::to_string(common::STREAM_BUFFER_SIZE >> 10) + " KiB, which no record is; no place line");
                for (;;) {
                    // Throws the buffer's contents away and refills it until a line end turns up;
                    // reading resumes just after that. If the input ends first, the outer loop
                    // ends too.
                    input.next = input.end;
                    if (fill_stream(input, 1) == 0) break;
                    if ((feed = find_feed()) != nullptr) {
                        input.next = feed + 1;
                        break;
                    }
                }
                continue;
            }
            if (feed == nullptr) feed = input.end;  // the last line, without its line feed
        }
        ++number;
        std::string_view line(reinterpret_cast<const char*>(input.next), static_cast<std::size_t>(feed - input.next));
        if (columns.line_end == '\n') line = without_carriage_return(line);
        // The line's bytes stay readable after this step, as the buffer is not filled again before
        // the next round.
        input.next = feed < input.end ? feed + 1 : feed;
        // The scan's separators are the line's own; a carriage return
        // before the feed is not a separator. (A blank line has no
        // separators and takes the plain way.)
        if (instructions != nullptr) {
            // Asking for room changes nothing in the listing's count, so a null result leaves the
            // batch as it was and the record takes the plain way.
            if (char* const composed = gazetteer_detail::quick_place(line, scan, columns, listing.format, listing.line_room())) {
                // False comes from a failed write or from too many held bytes. In the second case
                // `output_error` is 0 and the listing's `held_too_much` is set.
                if (!listing.placed(composed)) {
                    result.output_error = listing.output_error;
                    return result;
                }
                continue;
            }
        }
        // A blank line holds no record (a line of separators is a record of empty fields).
        const bool no_tabs = instructions != nullptr ? scan.tabs == 0 : line.find(columns.separator) == std::string_view::npos;
        // A skipped line has already been counted, so later messages still give the right line
        // number.
        if (no_tabs && trim_blanks(line).empty()) continue;
        if (instructions != nullptr && scan.tabs <= gazetteer_detail::TABS_HELD)
            gazetteer_detail::split_scanned(line, scan, columns, fields);
        else gazetteer_detail::split_record(line, columns, fields);
        // Set after the split, because both ways of splitting reset the whole record.
        fields.record.number = number;
        // The header line again, as in files joined with cat: not a record.
        if (is_header_again(fields.record)) continue;
        // With a field too few or too many, the columns may have shifted, so the record is
        // reported and not placed. Eleven fields under a header of twelve give "11 fields where
        // the header names 12".
        if (fields.count != columns.count) {
            const std::string geoid = common::printable_prefix(trim_blanks(fields.record.geoid), 40);
            listing.report("line " + std::to_string(number) + (geoid.empty() ? "" : " (GEOID " + geoid + ")") + ": " +
                           std::to_string(fields.count) + (fields.count == 1 ? " field" : " fields") +
                           " where the header names " + std::to_string(columns.count) + "; no place line");
            continue;
        }
        if (!listing.place(fields.record)) {
            result.output_error = listing.output_error;
            return result;
        }
    }
    // Runs after a failed read too: the places read up to then are written, and `failed` tells
    // that the input broke off.
    if (!listing.finish()) result.output_error = listing.output_error;
    result.failed = input.failure.error != 0;
    return result;
}

}  // namespace

FileResult list_gazetteer(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing) {
    // Chosen once for the whole listing, not for each line.
    const Instructions instructions = chosen_instructions();
    return list_lines(input, columns, listing, &instructions);
}

// Nothing here checks that the processor has `instructions`; the caller must pass a set it can
// run.
FileResult list_gazetteer_with(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing,
                               Instructions instructions) {
    return list_lines(input, columns, listing, &instructions);
}

// The null pointer turns off both the block scan and quick_place(), so lines are found with
// memchr, split by split_record(), and their records go through place().
FileResult gazetteer_detail::list_gazetteer_plain(common::ByteStream& input, const GazetteerColumns& columns, CensusListing& listing) {
    return list_lines(input, columns, listing, nullptr);
}

}  // namespace placelist
