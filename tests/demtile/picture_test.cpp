// demtile --preview: the tile's picture. The rule a cell at a time, held by
// values worked out by hand; every fast path held to the rule over whole
// tiles; the PNG end to end: north up and east to the right, voids in
// their own color, its legend and labels, written as safely as the tile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "tile/grid.h"
#include "instruction_sets.h"
#include "simd/instructions.h"
#include "picture/picture_fast.h"
#include "picture/picture_png.h"
#include "picture/picture_rule.h"
#include "process.h"
#include "demtile_tests.h"

namespace {

// An L of voids in the north-west quadrant: a bar 200 rows tall and 20
// columns wide, and at its foot a bar 200 columns long reaching west.
bool in_l(int row, int column) {
    const bool upright = row >= 900 && row < 1100 && column >= 700 && column < 720;
    const bool foot = row >= 900 && row < 920 && column >= 700 && column < 900;
    return upright || foot;
}

int l_elevation(int profile, int point) {
    if (in_l(point, demtile::profile_column(profile))) return -32767;
    return fixtures::sample_elevation(profile, point);
}

bool is_void_color(const demtile::Rgb& pixel) {
    return pixel.red == demtile::VOID_COLOR.red && pixel.green == demtile::VOID_COLOR.green &&
           pixel.blue == demtile::VOID_COLOR.blue;
}

// A grid whose cell at `row`, grid position `position` (from the west) is
// ground(row, position) where profiles stand, `step` positions apart; the
// positions between repeat their nearest profile, as read_profiles leaves
// an Alaska DEM.
demtile::GridPointer make_ground(const std::function<std::int32_t(int row, int position)>& ground, int step = 1) {
    demtile::GridPointer grid = demtile::make_grid();
    for (int position = 0; position < demtile::PROFILE_POINTS; ++position) {
        const int profile = demtile::profile_position(position, step);
        for (int row = 0; row < demtile::PROFILE_POINTS; ++row) grid->profiles[position][row] = ground(row, profile);
    }
    grid->profile_step = step;
    return grid;
}

// The PNG's text chunks, keyword to text: tEXt, and iTXt (uncompressed,
// as demtile writes them); `kinds`, where given, gets each keyword's chunk
// type.
std::map<std::string, std::string> png_texts(const std::string& png, std::map<std::string, std::string>* kinds = nullptr) {
    std::map<std::string, std::string> texts;
    auto number = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<std::size_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<std::size_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<std::size_t>(static_cast<unsigned char>(png[at + 3]));
    };
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = number(at);
        const std::string type = png.substr(at + 4, 4);
        if (type == "tEXt" || type == "iTXt") {
            const std::string data = png.substr(at + 8, length);
            const std::size_t nul = data.find('\0');
            const std::string keyword = data.substr(0, nul);
            std::string text = data.substr(nul + 1);
            if (type == "iTXt") {
                // compression flag and method, language tag, translated keyword
                EXPECT_EQ(text.substr(0, 2), std::string(2, '\0')) << keyword << ": compressed";
                const std::size_t language_end = text.find('\0', 2);
                text = text.substr(text.find('\0', language_end + 1) + 1);
            }
            texts[keyword] = text;
            if (kinds != nullptr) (*kinds)[keyword] = type;
        }
        at += 12 + length;
    }
    return texts;
}

}  // namespace

// ---- The rule ------------------------------------------------------------------

// The void color is the palette's last, and no other color is it.
TEST(PictureRule, OnlyVoidsTakeTheVoidColor) {
    const demtile::Palette& palette = demtile::picture_palette();
    for (int i = 0; i < demtile::VOID_INDEX; ++i) EXPECT_FALSE(is_void_color(palette.colors[i])) << i;
    EXPECT_TRUE(is_void_color(palette.colors[demtile::VOID_INDEX]));
}

// The light of slopes of every direction, worked out by hand for tilts of
// 0.01 a meter of rise: the light comes from the north-west, 30 degrees
// up, toward (-0.6124, 0.6124, 0.5); the level is 14 x the cosine of the
// light's angle to the surface (0 where it faces away), rounded.
TEST(PictureRule, LightOfSlopes) {
    demtile::Light light = demtile::picture_light({34, 35, 77, 78}, 1, 1);
    EXPECT_NEAR(light.light_x, -0.612372, 1e-6);
    EXPECT_NEAR(light.light_y, 0.612372, 1e-6);
    EXPECT_EQ(light.light_z, 0.5f);
    light.x = light.y = -0.01f;
    struct Case {
        const char* faces;
        std::int32_t east_rise, north_rise;
        int level;
    };
    const Case cases[] = {
        {"flat", 0, 0, 7},                         // 0.5
        {"north-west, gently", 10, -10, 9},        // 0.6225 / 1.00995 = 0.6163
        {"south-east, gently", -10, 10, 5},        // 0.3775 / 1.00995 = 0.3738
        {"north-east, gently", -10, -10, 7},       // 0.5 / 1.00995 = 0.4951
        {"south-west, gently", 10, 10, 7},         // 0.4951
        {"west", 50, 0, 10},                       // 0.8062 / 1.1180 = 0.7211
        {"east", -50, 0, 2},                       // 0.1938 / 1.1180 = 0.1734
        {"north", 0, -50, 10},                     // 0.7211
        {"south", 0, 50, 2},                       // 0.1734
        {"north-west, steeply", 100, -100, 14},    // 1.7247 / 1.7321 = 0.9958
        {"south-east, steeply", -100, 100, 0},     // -0.7247: away from the light
        {"a wall to the east", -100000, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(demtile::light_level(c.east_rise, c.north_rise, light), c.level) << c.faces;
    EXPECT_EQ(demtile::light_level(0, 0, light), demtile::MIDDLE_LEVEL);
}

// The tilt a meter of rise gives: the exaggeration over twice the spacing
// of the cells the rise is taken across, 92.61 m between rows and that by
// the cosine of the latitude between columns (or profiles, where they
// stand apart).
TEST(PictureRule, TiltFollowsTheSpacingAndTheExaggeration) {
    struct Case {
        demtile::TileBounds bounds;
        int exaggeration, step;
        double x, y;
    };
    const Case cases[] = {
        {{0, 1, 0, 1}, 1, 1, -1 / (2 * 92.6065), -1 / (2 * 92.61)},             // cos 0.5 = 0.99996
        {{59, 60, 149, 150}, 10, 1, -10 / (2 * 47.0031), -10 / (2 * 92.61)},   // cos 59.5 = 0.507538
        {{60, 61, 149, 150}, 10, 2, -10 / (2 * 2 * 45.6034), -10 / (2 * 92.61)},  // cos 60.5 = 0.492424
        {{70, 71, 159, 160}, 3, 3, -3 / (2 * 3 * 30.9139), -3 / (2 * 92.61)},  // cos 70.5 = 0.333807
    };
    for (const Case& c : cases) {
        const demtile::Light light = demtile::picture_light(c.bounds, c.exaggeration, c.step);
        EXPECT_NEAR(light.x / c.x, 1, 1e-4) << c.bounds.min_north;
        EXPECT_NEAR(light.y / c.y, 1, 1e-6) << c.bounds.min_north;
    }
    // At every latitude, to the float's last bit, as the library's cosine
    // gives it; at the poles the columns count as 1 m apart.
    for (int south = -90; south < 90; ++south) {
        const double cosine = std::cos((south + 0.5) * 3.141592653589793 / 180);
        const float x = static_cast<float>(-1 / (2 * std::max(92.61 * cosine, 1.0)));
        EXPECT_EQ(demtile::picture_light({double(south), south + 1.0, 77, 78}, 1, 1).x, x) << south;
    }
}

// The legends of land ranges, worked out by hand: the smallest round step
// whose 13 bands from the multiple below the lowest reach past the
// highest; the exaggeration 2000 m over the range, rounded, 1 to 50.
TEST(PictureRule, LegendOfTheLandsRange) {
    struct Case {
        std::int32_t lowest, highest;
        std::int32_t base, step;  // land bands from the second: base + step, base + 2 x step, ...
        int exaggeration;
    };
    const Case cases[] = {
        {1, 52, 0, 5, 39},          // 4 x 13 = 52 does not pass 52; 2000 / 51 = 39.2
        {2, 99, 0, 8, 21},          // 6 x 13 = 78; 2000 / 97 = 20.6
        {400, 3000, 250, 250, 1},   // 200: 400 + 2600 does not pass 3000; 0.77 rises to 1
        {1000, 1050, 1000, 4, 40},  // 3: 999 + 39 = 1038
        {1, 1, 1, 1, 50},           // no relief
        {1, 8848, 0, 800, 1},       // 600 x 13 = 7800
        {17, 23, 17, 1, 50},        // 2000 / 6: at most 50
        {1, 16383, 0, 2000, 1},      // 1000 x 13 = 13000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lowest) + " to " + std::to_string(c.highest));
        const demtile::PictureLegend legend = demtile::land_legend(c.lowest, c.highest);
        EXPECT_EQ(legend.floors[0], INT32_MIN);
        EXPECT_EQ(legend.floors[1], -100);
        EXPECT_EQ(legend.floors[2], 0);
        EXPECT_EQ(legend.floors[3], 1);
        for (int k = 1; k < demtile::LAND_BANDS; ++k) EXPECT_EQ(legend.floors[3 + k], c.base + k * c.step) << k;
        EXPECT_EQ(legend.exaggeration, c.exaggeration);
    }
    EXPECT_EQ(demtile::band_floors_text(demtile::land_legend(1, 52)), "-100 0 1 5 10 15 20 25 30 35 40 45 50 55 60");
    EXPECT_EQ(demtile::legend_line(demtile::land_legend(1, 52)),
              "Legend: bands from -100 0 1 5 10 15 20 25 30 35 40 45 50 55 60 m, relief exaggerated 39 x; land of 1 to 52 "
              "m, the tile's 1st to 99th percentile");
}

// Each band from its floor to the next one's, below -100 m the first.
TEST(PictureRule, BandsFromTheirFloors) {
    const demtile::PictureLegend legend = demtile::land_legend(1, 52);  // floors -100 0 1 5 10 ... 60
    struct Case {
        std::int32_t meters;
        int band;
    };
    const Case cases[] = {{INT32_MIN, 0}, {-32768, 0}, {-101, 0}, {-100, 1}, {-1, 1}, {0, 2}, {1, 3},
                          {4, 3},         {5, 4},      {9, 4},    {10, 5},   {54, 13}, {55, 14}, {59, 14},
                          {60, 15},       {32767, 15}, {INT32_MAX, 15}};
    for (const Case& c : cases) EXPECT_EQ(demtile::band_of(c.meters, legend), c.band) << c.meters;
    EXPECT_EQ(demtile::band_of(55, legend), 14);
    // Each band's floor is its own, the meter below the band before.
    for (int band = 1; band < demtile::BANDS; ++band) {
        EXPECT_EQ(demtile::band_of(legend.floors[band], legend), band);
        EXPECT_EQ(demtile::band_of(legend.floors[band] - 1, legend), band - 1);
    }
}

// The legend of a tile from its land cells alone: half of it sea (0), the
// other half land of 1 to 100 m, each as often, with voids and the north
// row and west column (outside the tile) holding anything. The lowest
// hundredth of the 90,000 land cells of every eighth column is 900 of 1 m,
// so the lowest counted is 2; the highest hundredth the 100s, so the
// highest is 99. The columns between are not counted.
TEST(PictureRule, LegendFromTheTilesLand) {
    demtile::GridPointer grid = demtile::make_grid();
    for (int column = 0; column < demtile::PROFILE_POINTS; ++column)
        for (int row = 0; row < demtile::PROFILE_POINTS; ++row)
            demtile::cell(*grid, row, column) = row == 1200 || column % 8 != 0 ? 9000
                                                : column < 600                     ? ((row + column) % 7 == 0 ? -32767 : 0)
                                                                                   : 1 + row % 100;
    const demtile::PictureLegend legend = demtile::picture_legend(*grid);
    const demtile::PictureLegend expected = demtile::land_legend(2, 99);
    for (int band = 0; band < demtile::BANDS; ++band) EXPECT_EQ(legend.floors[band], expected.floors[band]) << band;
    EXPECT_EQ(legend.exaggeration, 21);
    // A tile without land: the legend of 1 m.
    const demtile::GridPointer sea = make_ground([](int, int) { return 0; });
    EXPECT_EQ(demtile::picture_legend(*sea).floors[4], demtile::land_legend(1, 1).floors[4]);
}

// The pixel of a cell with its neighbours: the north row and west column
// of the grid are there for the tile's edges; past the south and east
// edges, and where a neighbour is void, the cell itself stands in.
TEST(PictureRule, PixelOfACellWithItsNeighbours) {
    // A plane rising 5 m a row northward and 5 m a column westward, faces
    // south-east: the light of rises of 10 and 10 (-10 east over west).
    demtile::GridPointer grid = make_ground([](int row, int position) { return 1000 + 5 * row - 5 * position; });
    const demtile::PictureRule rule = demtile::picture_rule(*grid, {34, 35, 77, 78});
    const int band = demtile::band_of(1000, rule.legend);
    auto pixel = [&](int row, int column) { return demtile::picture_pixel(*grid, row, column, rule); };
    auto index = [&](std::int32_t here, std::int32_t east_rise, std::int32_t north_rise) {
        return demtile::band_of(here, rule.legend) * demtile::LIGHT_LEVELS +
               demtile::light_level(east_rise, north_rise, rule.light);
    };
    EXPECT_EQ(pixel(600, 600), index(demtile::cell(*grid, 600, 600), -10, 10));
    EXPECT_LT(demtile::light_level(-10, 10, rule.light), demtile::MIDDLE_LEVEL);
    EXPECT_EQ(pixel(0, 600), index(demtile::cell(*grid, 0, 600), -10, 5));     // the south edge
    EXPECT_EQ(pixel(600, 0), index(demtile::cell(*grid, 600, 0), -5, 10));     // the east edge
    EXPECT_EQ(pixel(0, 0), index(demtile::cell(*grid, 0, 0), -5, 5));          // both
    EXPECT_EQ(pixel(1199, 1199), index(demtile::cell(*grid, 1199, 1199), -10, 10));  // north and west: the grid's edge
    // Void neighbours: the cell itself; a void cell: the void color.
    demtile::cell(*grid, 601, 600) = demtile::TILE_VOID;
    demtile::cell(*grid, 600, 599) = demtile::TILE_VOID;
    EXPECT_EQ(pixel(600, 600), index(demtile::cell(*grid, 600, 600), -5, 5));
    EXPECT_EQ(pixel(601, 600), demtile::VOID_INDEX);
    EXPECT_GE(band, 0);
}

// Where columns repeat their nearest profile (Alaska's DEMs), the rise east
// over west is taken between the profiles themselves, so that a plane is
// drawn as a plane: in every column the light it has where each column
// has a profile of its own, and no stripes.
TEST(PictureRule, RepeatedColumnsShadeAsThePlaneTheyHold) {
    auto plane = [](int row, int position) { return 200 + 2 * row + 7 * position; };
    const demtile::GridPointer every = make_ground(plane);
    for (int step : {2, 3}) {
        SCOPED_TRACE(step);
        const demtile::GridPointer alaska = make_ground(plane, step);
        const demtile::PictureRule own = demtile::picture_rule(*every, {70, 71, 159, 160});
        const demtile::PictureRule repeated = demtile::picture_rule(*alaska, {70, 71, 159, 160});
        EXPECT_EQ(demtile::side_columns(600, step).east, 600 - step);
        long unlike = 0;
        for (int row = 1; row < 1200; row += 7)
            for (int column = step + 1; column < 1200 - step; ++column) {
                const int expected = demtile::picture_pixel(*every, row, column, own) % demtile::LIGHT_LEVELS;
                if (demtile::picture_pixel(*alaska, row, column, repeated) % demtile::LIGHT_LEVELS != expected) ++unlike;
            }
        EXPECT_EQ(unlike, 0);
    }
    // The profiles beside the one a column holds, `step` columns on each
    // side (column 1199 holds the profile of column 1200, the westmost).
    struct Case {
        int column, step, east, west;
    };
    for (Case c : {Case{0, 1, -1, 1}, Case{1199, 1, 1198, 1200}, Case{1199, 3, 1197, -1}, Case{1198, 3, 1194, 1200},
                   Case{1, 2, -1, 2}, Case{0, 3, -1, 3}, Case{2, 3, 0, 6}, Case{3, 3, 0, 6}, Case{4, 2, 2, 6}}) {
        const demtile::SideColumns sides = demtile::side_columns(c.column, c.step);
        EXPECT_EQ(sides.east, c.east) << c.column << " " << c.step;
        EXPECT_EQ(sides.west, c.west) << c.column << " " << c.step;
    }
}

// ---- The fast paths --------------------------------------------------------------

INSTRUCTION_SET_SUITE(PictureFast);

// The light table holds light_level of each pair of rises it spans.
TEST(LightTable, HoldsTheRulesLevels) {
    demtile::Light light = demtile::picture_light({60, 61, 149, 150}, 7, 1);
    static demtile::LightTable table;
    demtile::fill_light_table(light, table);
    long unlike = 0;
    for (int east = -demtile::LIGHT_REACH; east < demtile::LIGHT_SIDE - demtile::LIGHT_REACH; ++east)
        for (int north = -demtile::LIGHT_REACH; north < demtile::LIGHT_SIDE - demtile::LIGHT_REACH; ++north) {
            const int at = (east + demtile::LIGHT_REACH) * demtile::LIGHT_SIDE + north + demtile::LIGHT_REACH;
            if (table.levels[at] != demtile::light_level(east, north, light) && ++unlike <= 5)
                ADD_FAILURE() << "rises " << east << ", " << north;
        }
    EXPECT_EQ(unlike, 0);
}

// Every pixel of whole tiles, drawn band by band with the instruction set,
// is the rule's pixel of its cell: rough ground with voids up to the
// edges, elevations at and past every band's floor and the 16 bits the
// fast paths pack them into, flat ground, rises on either side of the
// light table's edges, and Alaska's repeated columns. Every other band is
// drawn with the tile's light table, as the PNG's are, and the others
// with every level worked out.
TEST_P(PictureFast, DrawsWhatTheRuleDraws) {
    const demtile::Instructions instructions = GetParam();
    const std::int32_t extremes[] = {-501, -101, -100, -99, -1, 0, 1, 2, 4, 5, 6, 59, 60, 61, 400, 32766, 32767, 32768,
                                     40000, -32766, -32767, -32768, -32769, -40000, INT32_MAX, INT32_MIN, 8848};
    struct Tile {
        const char* name;
        std::function<std::int32_t(int row, int position)> ground;
        int step;
    };
    auto rough = [](int row, int position) {
        if (in_l(row, demtile::profile_column(position)) || (row * 31 + position * 17) % 301 == 0) return -32767;
        return (position * 7919 + row * 104729) % 61 * 25 - 100;
    };
    auto extreme = [&](int row, int position) {
        std::uint32_t hash = static_cast<std::uint32_t>(row) * 2654435761u ^ static_cast<std::uint32_t>(position) * 40503u;
        hash ^= hash >> 13;
        return extremes[(hash * 2246822519u >> 7) % std::size(extremes)];
    };
    // Elevations whose differences are the rises at and beside the light
    // table's edges (-63 and 64), and far past them, with some voids.
    auto table_edges = [](int row, int position) {
        constexpr std::int32_t heights[] = {500, 501, 436, 437, 563, 564, 565, 566, 435, 300, 700};
        std::uint32_t hash = static_cast<std::uint32_t>(row) * 2246822519u ^ static_cast<std::uint32_t>(position) * 3266489917u;
        hash ^= hash >> 15;
        if (hash % 97 == 0) return -32767;
        // Runs of a few cells of one kind, so that whole vectors of cells
        // fall inside the table and others straddle its edge.
        return heights[(hash >> 8) % 3 == 0 ? (hash >> 12) % std::size(heights) : static_cast<std::size_t>((row / 3 + position) % 2)];
    };
    const Tile tiles[] = {
        {"rough, with voids", rough, 1},
        {"rises at the light table's edges", table_edges, 1},
        {"a slope rising 32 m a column to the west, 64 m across a cell", [](int row, int position) { return 3000 - 32 * position + row % 5; }, 1},
        {"a slope rising 33 m a column to the east, 66 m across a cell", [](int row, int position) { return 33 * position - row % 3; }, 1},
        {"at the floors and past 16 bits", extreme, 1},
        {"flat", [](int, int) { return 12; }, 1},
        {"the sample's gentle ground", [](int row, int position) { return fixtures::sample_elevation(position, row); }, 1},
        {"Alaska, profiles 2 columns apart", rough, 2},
        {"Alaska, profiles 3 columns apart, at the floors", extreme, 3},
    };
    std::vector<std::uint8_t> band(static_cast<std::size_t>(demtile::PICTURE_BAND) * demtile::TILE_CELLS);
    for (const Tile& tile : tiles) {
        SCOPED_TRACE(tile.name);
        const demtile::GridPointer grid = make_ground(tile.ground, tile.step);
        const demtile::PictureRule rule = demtile::picture_rule(*grid, {60, 61, 149, 150});
        static demtile::LightTable table;
        demtile::fill_light_table(rule.light, table);
        long unlike = 0;
        for (int first_row = 0; first_row < demtile::TILE_CELLS; first_row += demtile::PICTURE_BAND) {
            if (first_row / demtile::PICTURE_BAND % 2 == 0)
                demtile::draw_picture_band(*grid, rule, table, first_row, band.data(), instructions);
            else
                demtile::draw_picture_band(*grid, rule, first_row, band.data(), instructions);
            for (int t = 0; t < demtile::PICTURE_BAND; ++t)
                for (int j = 0; j < demtile::TILE_CELLS; ++j) {
                    const int i = first_row + t, row = 1199 - i, column = 1199 - j;
                    const std::uint8_t expected = demtile::picture_pixel(*grid, row, column, rule);
                    if (band[static_cast<std::size_t>(t) * demtile::TILE_CELLS + static_cast<std::size_t>(j)] != expected &&
                        ++unlike <= 5)
                        ADD_FAILURE() << "pixel " << i << ", " << j << " (row " << row << ", column " << column << ")";
                }
        }
        EXPECT_EQ(unlike, 0);
    }
}

// Every 16-bit elevation, and some past 16 bits, is drawn in the rule's
// band with every step land_legend gives its land bands, from 1 m to the
// widest, each from two bases, and with floors no legend has, uneven and
// above 16383 m.
TEST_P(PictureFast, BandsOfEveryElevationWithEveryStep) {
    const demtile::Instructions instructions = GetParam();
    const demtile::GridPointer grid = make_ground([](int row, int position) {
        const int at = row * demtile::PROFILE_POINTS + position;
        if (at % 4099 == 7) return at % 2 == 0 ? 40000 : -40000;
        return at * 7 % 65536 - 32768;
    });
    std::vector<demtile::PictureLegend> legends;
    std::map<std::int32_t, int> bases_of_step;
    for (std::int32_t highest = 1; highest <= demtile::LAND_TOP; highest += 1 + highest / 50)
        for (std::int32_t lowest : {1, highest / 2 + 1}) {
            const demtile::PictureLegend legend = demtile::land_legend(lowest, highest);
            const std::int32_t step = legend.floors[demtile::WATER_BANDS + 2] - legend.floors[demtile::WATER_BANDS + 1];
            if (++bases_of_step[step] <= 2) legends.push_back(legend);
        }
    EXPECT_GE(bases_of_step.size(), 20u);
    EXPECT_EQ(bases_of_step.rbegin()->first, 2000);
    demtile::PictureLegend uneven = demtile::land_legend(1, 100);
    const std::int32_t uneven_floors[] = {INT32_MIN, -100, 0, 1, 7, 9, 50, 51, 300, 301, 302, 1000, 5000, 5001, 20000, 32000};
    std::copy(std::begin(uneven_floors), std::end(uneven_floors), uneven.floors);
    legends.push_back(uneven);
    demtile::PictureRule rule = demtile::picture_rule(*grid, {34, 35, 77, 78});
    static demtile::LightTable table;
    demtile::fill_light_table(rule.light, table);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(demtile::PICTURE_BAND) * demtile::TILE_CELLS);
    for (const demtile::PictureLegend& legend : legends) {
        rule.legend = legend;
        SCOPED_TRACE(demtile::band_floors_text(legend));
        long unlike = 0;
        for (int first_row = 0; first_row < demtile::TILE_CELLS; first_row += demtile::PICTURE_BAND) {
            demtile::draw_picture_band(*grid, rule, table, first_row, band.data(), instructions);
            for (int t = 0; t < demtile::PICTURE_BAND; ++t)
                for (int j = 0; j < demtile::TILE_CELLS; ++j) {
                    const int row = 1199 - (first_row + t), column = 1199 - j;
                    if (band[static_cast<std::size_t>(t) * demtile::TILE_CELLS + static_cast<std::size_t>(j)] !=
                            demtile::picture_pixel(*grid, row, column, rule) &&
                        ++unlike <= 5)
                        ADD_FAILURE() << "row " << row << ", column " << column << ": " << demtile::cell(*grid, row, column);
                }
        }
        EXPECT_EQ(unlike, 0);
    }
}

// ---- The PNG -----------------------------------------------------------------------

// A write that fails ends the picture with the system's reason, and libpng
// prints nothing of its own.
TEST(PicturePng, FailedWriteGivesTheSystemsReasonAndNoWordOfLibpng) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    const demtile::GridPointer grid = make_ground([](int row, int position) { return (row * 13 + position * 7) % 3000; });
    const demtile::PictureRule rule = demtile::picture_rule(*grid, {34, 35, 77, 78});
    testing::internal::CaptureStderr();
    const int error = demtile::write_picture(full, *grid, rule, {"in", "34:35:77:78.elv"});
    const std::string said = testing::internal::GetCapturedStderr();
    close(full);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(said, "");
}

// End to end: the transcript's extra lines, the picture beside the tile
// with its labels and legend, and GDAL reading it back: 1200 x 1200, the
// L's pixels exactly in the void color, in map orientation.
TEST(Preview, DemtileDrawsThePictureBesideTheTile) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, l_elevation));
    ProcessOptions options;
    options.directory = dir.path();
    ProcessResult run = run_program({DEMTILE_PROGRAM, "--preview", "in"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    // The 1st and 99th percentiles of the sample's land lie within 0 to 325
    // m, 25 m a band, and 2000 m over their range rounds to 7.
    const std::string legend = "Legend: bands from -100 0 1 25 50 75 100 125 150 175 200 225 250 275 300 m, relief "
                               "exaggerated 7 x; land of 4 to 278 m, the tile's 1st to 99th percentile\n";
    EXPECT_EQ(run.out,
              "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n"
              "Drawing \"34:35:77:78.png\"... Done!\n" + legend);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.pgw", "34:35:77:78.png", "in"}));
    const std::map<std::string, std::string> texts = png_texts(read_file(dir / "34:35:77:78.png"));
    EXPECT_EQ(texts, (std::map<std::string, std::string>{
                         {"Source", "in"},
                         {"Tile", "34:35:77:78.elv"},
                         {"Bands", "-100 0 1 25 50 75 100 125 150 175 200 225 250 275 300"},
                         {"Land", "4 to 278 m, the tile's 1st to 99th percentile"},
                         {"Exaggeration", "7"},
                         {"Coordinates", "WGS 84 (EPSG:4326), longitude east-positive and latitude in degrees; the world "
                                         "file beside the picture places its pixels' centres"},
                         {"Software", "demtile " DEMTILE_VERSION_TEXT}}));
    // Without --preview, the tile alone, as before; the picture of the
    // tile it replaces goes with it.
    ProcessResult plain = run_program({DEMTILE_PROGRAM, "in"}, options);
    EXPECT_EQ(plain.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "in"}));
    ASSERT_EQ(run_program({DEMTILE_PROGRAM, "--preview", "in"}, options).status, 0);

    const std::string gdal_translate = find_on_path("gdal_translate");
    if (gdal_translate.empty()) GTEST_SKIP() << "gdal_translate is not installed: the picture is not decoded";
    ProcessResult decoded =
        run_program({gdal_translate, "-q", "-of", "EHdr", "-expand", "rgb", dir / "34:35:77:78.png", dir / "picture.bil"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::string header = read_file(dir / "picture.hdr");
    EXPECT_NE(header.find("NROWS          1200"), std::string::npos) << header;
    EXPECT_NE(header.find("NCOLS          1200"), std::string::npos) << header;
    EXPECT_NE(header.find("NBANDS         3"), std::string::npos) << header;
    const std::string pixels = read_file(dir / "picture.bil");  // a row: its reds, greens, blues
    ASSERT_EQ(pixels.size(), 1200u * 1200 * 3);
    long wrong = 0;
    for (int i = 0; i < 1200; ++i)
        for (int j = 0; j < 1200; ++j) {
            auto band = [&](int b) {
                return static_cast<unsigned char>(pixels[static_cast<std::size_t>((i * 3 + b) * 1200 + j)]);
            };
            const bool painted = band(0) == 255 && band(1) == 0 && band(2) == 255;
            if (painted != in_l(1199 - i, 1199 - j)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// The input's name as it was given, standard input's as "-": in a tEXt
// chunk (Latin-1) where it is ASCII or no UTF-8, in an iTXt chunk (UTF-8)
// where it is UTF-8 beyond ASCII, so that a viewer shows it as it is.
TEST(Preview, LabelsNameTheInputAsGiven) {
    TempDir dir;
    std::filesystem::create_directory(dir / "dems");
    const std::string dem = fixtures::make_dem({}, fixtures::sample_elevation);
    struct Case {
        std::string file;  // "-": standard input
        const char* chunk;
    };
    for (const Case& c : {Case{"./dems/n34w078.dem", "tEXt"}, Case{"-", "tEXt"},
                          Case{"Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac.dem", "iTXt"},  // UTF-8
                          Case{"Z\xfcrich.dem", "tEXt"}}) {                        // Latin-1
        SCOPED_TRACE(c.file);
        ProcessOptions options;
        options.directory = dir.path();
        if (c.file == "-") options.input = dem;
        else fixtures::write_file(dir / c.file, dem);
        ASSERT_EQ(run_program({DEMTILE_PROGRAM, "--preview", c.file}, options).status, 0);
        std::map<std::string, std::string> kinds;
        const std::map<std::string, std::string> texts = png_texts(read_file(dir / "34:35:77:78.png"), &kinds);
        EXPECT_EQ(texts.at("Source"), c.file);
        EXPECT_EQ(kinds.at("Source"), c.chunk);
        EXPECT_EQ(texts.at("Tile"), "34:35:77:78.elv");
        EXPECT_EQ(kinds.at("Tile"), "tEXt");
    }
}

// A picture that could never be put in place (a directory has its name)
// is reported by its name and the system's reason, status 255, before the
// tile is written: no tile without its picture.
TEST(Preview, PictureThatCannotBeWrittenIsReported) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, fixtures::sample_elevation));
    std::filesystem::create_directory(dir / "34:35:77:78.png");
    ProcessOptions options;
    options.directory = dir.path();
    ProcessResult run = run_program({DEMTILE_PROGRAM, "--preview", "in"}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... \n");
    EXPECT_EQ(run.err, "*** \"34:35:77:78.png\": Is a directory\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.png", "in"}));
}
