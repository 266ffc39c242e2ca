// The DEM reader on arbitrary bytes: the header, the search for the first
// type B record, the profiles through to the grid, and the tile name. The
// block token reader, with every instruction set the processor has, from
// memory and from a source that hands the bytes out in pieces, must agree
// with the character-at-a-time reader on every input; so must the tile's
// lines of the input taken as cells, and as 16-bit points read from the
// last back, and an SRTM row's points of it, with every instruction set,
// agree with their rules.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dem/dem_header.h"
#include "byte_stream.h"
#include "dem/fast_tokens.h"
#include "dem/profiles.h"
#include "srtm/srtm_rows.h"
#include "dem/tokens.h"
#include "tile/tile_file.h"

namespace {

struct Pieces {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::size_t piece;
};

std::size_t read_pieces(void* state, unsigned char* into, std::size_t room, common::ReadFailure&) {
    auto& pieces = *static_cast<Pieces*>(state);
    const std::size_t count = std::min({room, pieces.piece, pieces.size - pieces.at});
    std::memcpy(into, pieces.data + pieces.at, count);
    pieces.at += count;
    return count;
}

// The values the profile reader takes, `step` tokens at a time; from pieces
// of `piece` bytes where that is not 0.
std::vector<std::int32_t> values(const std::uint8_t* data, std::size_t size, std::size_t step, std::size_t piece,
                                 demtile::Instructions instructions) {
    common::ByteStream reader;
    Pieces pieces{data, size, 0, piece};
    if (piece == 0)
        common::open_stream(reader, data, size);
    else
        common::open_stream(reader, common::StreamSource{read_pieces, &pieces}, common::LimitRule::hide_past);
    std::vector<std::int32_t> found;
    for (std::size_t read = step; read == step;) {
        found.resize(found.size() + step);
        read = demtile::read_token_values(reader, found.data() + found.size() - step, step, instructions);
        found.resize(found.size() - step + read);
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static demtile::GridPointer grid = demtile::make_grid();
    common::ByteStream reader;
    common::open_stream(reader, data, size);
    const demtile::DemHeader header = demtile::read_header_bounds(reader);
    if (header.fault == demtile::HeaderFault::none) {
        const demtile::ProfileResult result = demtile::read_profiles(reader, *grid, nullptr);
        if (result.complete > demtile::PROFILE_POINTS || (result.fault == demtile::ProfileFault::none) !=
                                                              (result.complete == demtile::PROFILE_POINTS))
            std::abort();
        (void)demtile::profile_fault_text(result);
        (void)demtile::tile_file_name(header.bounds);
    }
    (void)demtile::header_fault_text(header);

    std::vector<std::int32_t> by_characters;
    common::open_stream(reader, data, size);
    for (demtile::Token token; (token = demtile::scan_token(reader)).present;)
        by_characters.push_back(token.has_number ? token.number : 0);
    for (demtile::Instructions instructions : demtile::ALL_INSTRUCTIONS) {
        if (!demtile::instructions_available(instructions)) continue;
        for (std::size_t step : {std::size_t{7}, std::size_t{1210}})
            for (std::size_t piece : {std::size_t{0}, std::size_t{1 + size % 97}})
                if (values(data, size, step, piece, instructions) != by_characters) std::abort();
    }

    // The input's bytes as cells of the tile, most of them small, as
    // elevations are: every fourth byte picks how large.
    std::vector<std::int32_t> cells(size / 4);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::uint32_t word;
        std::memcpy(&word, data + 4 * i, 4);
        const unsigned shift = word & 3 ? 18 : (word >> 2) % 32;
        cells[i] = static_cast<std::int32_t>(word) >> shift;
    }
    std::string plain;
    for (std::int32_t cell : cells) {
        char line[16];
        plain.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%d\n", cell)));
    }
    // The input as 16-bit points, whose lines are read from the last back.
    std::vector<std::int16_t> points(size / 2);
    if (!points.empty()) std::memcpy(points.data(), data, points.size() * 2);
    std::string reversed;
    for (std::size_t i = points.size(); i-- > 0;) {
        char line[16];
        reversed.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%d\n", points[i])));
    }
    std::vector<char> text(points.size() * 12 + 8);  // room for either's lines
    // The input as an SRTM row, its points side by side and every third one.
    std::vector<std::int16_t> row_points(size / 2 + 1);
    for (demtile::Instructions instructions : demtile::ALL_INSTRUCTIONS) {
        if (!demtile::instructions_available(instructions)) continue;
        const char* end = demtile::cell_lines(cells.data(), cells.size(), text.data(), instructions);
        if (std::string(text.data(), static_cast<std::size_t>(end - text.data())) != plain) std::abort();
        end = demtile::reversed_point_lines(points.data(), points.size(), text.data(), instructions);
        if (std::string(text.data(), static_cast<std::size_t>(end - text.data())) != reversed) std::abort();
        for (int step : {1, 3}) {
            const int count = size < 2 ? 0 : static_cast<int>((size - 2) / (2 * static_cast<std::size_t>(step))) + 1;
            demtile::srtm_row_points(data, step, count, row_points.data(), instructions);
            for (int i = 0; i < count; ++i)
                if (row_points[static_cast<std::size_t>(i)] != demtile::srtm_point(data + 2 * step * i)) std::abort();
        }
    }
    return 0;
}
