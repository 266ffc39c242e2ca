// The DEM reader on arbitrary bytes: the header, the search for the first
// type B record, the profiles through to the grid, and the tile name. The
// block token reader, with every instruction set the processor has, from
// memory and from a source that hands the bytes out in pieces, must agree
// with the character-at-a-time reader on every input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dem_header.h"
#include "dem_reader.h"
#include "fast_tokens.h"
#include "profiles.h"
#include "tokens.h"
#include "tile_file.h"

namespace {

struct Pieces {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::size_t piece;
};

std::size_t read_pieces(void* state, unsigned char* into, std::size_t room, std::string&) {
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
    demtile::DemReader reader;
    Pieces pieces{data, size, 0, piece};
    if (piece == 0)
        demtile::open_reader(reader, data, size);
    else
        demtile::open_reader(reader, demtile::ByteSource{read_pieces, &pieces});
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
    demtile::DemReader reader;
    demtile::open_reader(reader, data, size);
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
    demtile::open_reader(reader, data, size);
    for (demtile::Token token; (token = demtile::scan_token(reader)).present;)
        by_characters.push_back(token.has_number ? token.number : 0);
    for (demtile::Instructions instructions : demtile::ALL_INSTRUCTIONS) {
        if (!demtile::available(instructions)) continue;
        for (std::size_t step : {std::size_t{7}, std::size_t{1210}})
            for (std::size_t piece : {std::size_t{0}, std::size_t{1 + size % 97}})
                if (values(data, size, step, piece, instructions) != by_characters) std::abort();
    }
    return 0;
}
