// The DEM reader on arbitrary bytes: the header, the search for the first
// type B record, the profiles through to the grid, and the tile name. The
// block token reader must agree with the character one on every input.
#include <cstdint>
#include <cstdlib>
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

bool same(const std::vector<demtile::Token>& a, const std::vector<demtile::Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].has_number != b[i].has_number || (a[i].has_number && a[i].number != b[i].number)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static demtile::GridPointer grid = demtile::make_grid();
    demtile::DemReader reader;
    demtile::open_reader(reader, data, size);
    demtile::DemHeader header = demtile::read_header_bounds(reader);
    if (header.fault == demtile::HeaderFault::none) {
        int complete = demtile::read_profiles(reader, *grid, nullptr);
        if (complete < 0 || complete > demtile::PROFILE_POINTS) std::abort();
        (void)demtile::tile_file_name(header.bounds);
    }
    if (!same(tokens(data, size, false), tokens(data, size, true))) std::abort();
    return 0;
}
