// Any bytes as a file placelist is given, read through the whole dispatch
// by content, from a memory file under a name the first byte picks: a zip
// (its entries found, checked and each read by what it holds), a
// Gazetteer file of any year's layout, a TIGER/Line table, or a file of
// another kind, refused by what it is. Nothing may crash, leak or read out
// of bounds, and every place line, CSV record and GeoJSON feature is well
// formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/operand.h"
#include "memory_stream.h"
#include "named_memory_file.h"
#include "place_lines.h"
#include "place/place_line.h"

namespace {

const char* const NAMES[] = {"2023_Gaz_place_national.zip", "2023_Gaz_place_national.txt", "tl_2023_34_place.dbf",
                             "tl_2023_34_place.zip", "places2k.txt"};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_checks::with_named_memory_file("census_dispatch", NAMES, data, size, [&](const std::string& path) {
        fixtures::MemoryStream out, err;
        placelist::PlaceFormat format;
        format.utf8 = (data[0] & 0x80) != 0;
        // Bits 5 and 6 of the first byte: the lines, a CSV or a GeoJSON
        // document, begun and ended as a run does.
        const int form = (data[0] >> 5) & 3;
        format.document = form == 1 ? placelist::Document::csv : form == 2 ? placelist::Document::geojson
                                                                             : placelist::Document::lines;
        if (format.document != placelist::Document::lines) format.utf8 = true;
        std::fputs(placelist::document_start(format).c_str(), out.file());
        const placelist::FileResult result = placelist::list_census_file(path, format, out.file(), err.file());
        if (!result.failed) std::fputs(placelist::document_end(format).c_str(), out.file());
        switch (format.document) {
        case placelist::Document::lines: fuzz_checks::check_place_lines(out.text()); break;
        case placelist::Document::csv: fuzz_checks::check_csv_records(out.text()); break;
        case placelist::Document::geojson: fuzz_checks::check_geojson_features(out.text()); break;
        }
    });
    return 0;
}
