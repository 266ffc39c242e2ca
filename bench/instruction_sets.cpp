// Times the block token reader with each instruction set this processor
// has, in process, over all the tokens of a generated DEM, the picture of
// all its cells likewise, and the tile writer into /dev/null. Prints the
// best of several rounds, so that the wider builds can be weighed against
// the baseline one.
//   instruction_sets [ROUNDS]
// With --available it prints the names of the instruction sets this
// processor has, the widest first, as DEMTILE_INSTRUCTIONS takes them; with
// --chosen the one demtile runs here, under DEMTILE_INSTRUCTIONS as it is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "best_time.h"
#include "dem_fixture.h"
#include "byte_stream.h"
#include "dem/fast_tokens.h"
#include "tile/grid.h"
#include "picture/picture_fast.h"
#include "picture/picture_rule.h"
#include "tile/tile_file.h"

namespace {

const char* name_of(demtile::Instructions instructions) {
    switch (instructions) {
    case demtile::Instructions::baseline: return "baseline";
    case demtile::Instructions::avx2: return "AVX2";
    case demtile::Instructions::avx512: return "AVX-512";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--available") {
        for (auto it = std::rbegin(demtile::ALL_INSTRUCTIONS); it != std::rend(demtile::ALL_INSTRUCTIONS); ++it)
            if (demtile::instructions_available(*it)) std::printf("%s\n", demtile::instructions_name(*it));
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--chosen") {
        std::printf("%s\n", demtile::instructions_name(demtile::chosen_instructions()));
        return 0;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    std::vector<std::int32_t> values(1 << 21);
    demtile::GridPointer grid = demtile::make_grid();
    for (int row = 0; row < demtile::PROFILE_POINTS; ++row)
        for (int column = 0; column < demtile::PROFILE_POINTS; ++column)
            demtile::cell(*grid, row, column) = fixtures::sample_elevation(demtile::column_profile(column), row);
    const int null = open("/dev/null", O_WRONLY);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(demtile::PICTURE_BAND) * demtile::TILE_CELLS);
    const demtile::PictureRule rule = demtile::picture_rule(*grid, {34, 35, 77, 78});
    // The instruction sets take turns, round by round, so that each meets
    // the machine as it is.
    struct Figures {
        demtile::Instructions instructions;
        double read_ms = 1e30, write_ms = 1e30, shade_ms = 1e30;
        std::size_t tokens = 0;
    };
    std::vector<Figures> figures;
    for (demtile::Instructions instructions : demtile::ALL_INSTRUCTIONS)
        if (demtile::instructions_available(instructions)) figures.push_back({instructions});
    for (int round = 0; round < rounds; ++round)
        for (Figures& f : figures) {
            f.read_ms = std::min(f.read_ms, best_ms(1, [&] {
                common::ByteStream reader;
                common::open_stream(reader, reinterpret_cast<const unsigned char*>(dem.data()), dem.size());
                f.tokens = demtile::read_token_values(reader, values.data(), values.size(), f.instructions);
            }));
            f.write_ms = std::min(f.write_ms, best_ms(1, [&] { demtile::write_tile(null, {34, 35, 77, 78}, *grid); }));
            f.shade_ms = std::min(f.shade_ms, best_ms(1, [&] {
                for (int first_row = 0; first_row < demtile::TILE_CELLS; first_row += demtile::PICTURE_BAND)
                    demtile::draw_picture_band(*grid, rule, first_row, band.data(), f.instructions);
            }));
        }
    std::printf("best of %d rounds, by instruction set: the tokens of the DEM (%zu); the picture's pixels\n", rounds,
                figures[0].tokens);
    double write_ms = 1e30;
    for (const Figures& f : figures) {
        std::printf("  %-10s %8.2f ms %8.2f ms\n", name_of(f.instructions), f.read_ms, f.shade_ms);
        write_ms = std::min(write_ms, f.write_ms);
    }
    std::printf("the tile's lines, formatted and written to /dev/null: %.2f ms\n", write_ms);
    close(null);
    return 0;
}
