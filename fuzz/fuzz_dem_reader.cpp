// The DEM reader on arbitrary bytes: the header, the search for the first
// type B record, the profiles through to the grid, and the tile name. The
// block token reader and the profile reader, with every instruction set the
// processor has, must agree with the character one on every input, and the
// profiles read in shares at once with those read by one reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dem_reader.h"
#include "tile_file.h"

namespace {

std::vector<demtile::Token> tokens(const std::uint8_t* data, std::size_t size, bool char_at_a_time) {
    demtile::DemReader reader;
    demtile::open_reader(reader, data, size);
    std::vector<demtile::Token> found;
    for (;;) {
        demtile::Token token = char_at_a_time ? demtile::scan_token(reader) : demtile::next_token(reader);
        if (!token.present) return found;
        found.push_back(token);
    }
}

// The values the profile reader takes, `step` tokens at a time.
std::vector<std::int32_t> values(const std::uint8_t* data, std::size_t size, std::size_t step,
                                 demtile::token_detail::Instructions instructions) {
    demtile::DemReader reader;
    demtile::open_reader(reader, data, size);
    std::vector<std::int32_t> found;
    for (std::size_t read = step; read == step;) {
        found.resize(found.size() + step);
        read = demtile::token_detail::read_token_values(reader, found.data() + found.size() - step, step, instructions);
        found.resize(found.size() - step + read);
    }
    return found;
}

bool same(const std::vector<demtile::Token>& a, const std::vector<demtile::Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].has_number != b[i].has_number || (a[i].has_number && a[i].number != b[i].number)) return false;
    return true;
}

// The profiles read by `readers` readers into `grid`; returns how many were
// complete.
int read_with(const std::uint8_t* data, std::size_t size, demtile::ElevationGrid& grid, int readers) {
    demtile::DemReader reader;
    demtile::open_reader(reader, data, size);
    demtile::DemHeader header = demtile::read_header_bounds(reader);
    if (header.fault != demtile::HeaderFault::none) return -1;
    (void)demtile::tile_file_name(header.bounds);
    return demtile::read_profiles(reader, grid, nullptr, readers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Reading in shares gives what one reader gives, in every profile read.
    static demtile::GridPointer once = demtile::make_grid();
    static demtile::GridPointer shared = demtile::make_grid();
    const int complete = read_with(data, size, *once, 1);
    if (complete > demtile::PROFILE_POINTS) std::abort();
    if (complete >= 0) {
        for (int readers : {3, 7}) {
            if (read_with(data, size, *shared, readers) != complete) std::abort();
            for (int profile = 0; profile <= complete && profile < demtile::PROFILE_POINTS; ++profile)
                if (std::memcmp(once->profiles[profile], shared->profiles[profile], sizeof once->profiles[profile]) != 0)
                    std::abort();
        }
    }
    const std::vector<demtile::Token> by_characters = tokens(data, size, true);
    if (!same(tokens(data, size, false), by_characters)) std::abort();
    using demtile::token_detail::Instructions;
    for (Instructions instructions : {Instructions::baseline, Instructions::avx2, Instructions::avx512}) {
        if (!demtile::token_detail::available(instructions)) continue;
        for (std::size_t step : {std::size_t{7}, std::size_t{1210}}) {
            std::vector<std::int32_t> read = values(data, size, step, instructions);
            if (read.size() != by_characters.size()) std::abort();
            for (std::size_t i = 0; i < read.size(); ++i)
                if (read[i] != (by_characters[i].has_number ? by_characters[i].number : 0)) std::abort();
        }
    }
    return 0;
}
