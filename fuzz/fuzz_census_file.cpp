// Arbitrary bytes as a file placelist reads by its content: where they
// open with a dBase table's header, a TIGER/Line table read with shapelib
// from memory; else a Gazetteer file, its first line the header. The
// Gazetteer listing must give the same lines and messages with each
// instruction set's line scan as with the plain rules alone, and every
// place line must be well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "memory_stream.h"
#include "place_lines.h"
#include "cli/console_report.h"
#include "place/instructions.h"
#include "byte_stream.h"
#include "census/census_record.h"
#include "census/gazetteer.h"
#include "census/tiger_table.h"

namespace {

using placelist::Instructions;

struct Captured {
    std::string out, err;
};

// Runs `list` with a listing that writes into memory.
template <class List>
Captured captured(List list, bool utf8) {
    fixtures::MemoryStream out, err;
    placelist::PlaceFormat format;
    format.utf8 = utf8;
    {
        placelist::ConsoleReport report(out.file(), err.file());
        placelist::CensusListing listing("f", "line", format, out.file(), report);
        list(listing);
    }
    return Captured{out.text(), err.text()};
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool utf8 = size > 0 && (data[0] & 1) != 0;
    if (placelist::is_dbase_table(data, size)) {
        placelist::TableBytes table;
        table.data = data;
        table.size = size;
        const std::string code_page = "UTF-8";
        const std::string* const page = (data[29] & 1) != 0 ? &code_page : nullptr;
        const Captured listed = captured([&](placelist::CensusListing& listing) {
            placelist::list_tiger_table(table, page, listing);
        }, utf8);
        fuzz_checks::check_place_lines(listed.out);
        // The fast path of its records gives what the plain way gives.
        const Captured plain = captured([&](placelist::CensusListing& listing) {
            placelist::tiger_detail::list_tiger_table_plain(table, page, listing);
        }, utf8);
        if (plain.out != listed.out || plain.err != listed.err) std::abort();
        return 0;
    }
    const auto* feed = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
    if (feed == nullptr) return 0;
    placelist::GazetteerColumns columns;
    std::string missing;
    if (placelist::read_gazetteer_header(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(feed - data)),
                                         columns, missing) != placelist::HeaderKind::gazetteer)
        return 0;
    const std::uint8_t* const body = feed + 1;
    const auto body_size = static_cast<std::size_t>(data + size - body);
    auto listing_with = [&](const Instructions* instructions) {
        return captured([&](placelist::CensusListing& listing) {
            common::ByteStream input;
            common::open_stream(input, body, body_size);
            if (instructions == nullptr) placelist::gazetteer_detail::list_gazetteer_plain(input, columns, listing);
            else placelist::list_gazetteer_with(input, columns, listing, *instructions);
        }, utf8);
    };
    const Captured plain = listing_with(nullptr);
    fuzz_checks::check_place_lines(plain.out);
    for (Instructions instructions : placelist::ALL_INSTRUCTIONS) {
        if (!placelist::instructions_available(instructions)) continue;
        const Captured fast = listing_with(&instructions);
        if (fast.out != plain.out || fast.err != plain.err) std::abort();
    }
    return 0;
}
