// demtile --preview: the tile's picture, north up and east to the right,
// voids in their own color, written as safely as the tile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "grid.h"
#include "preview.h"
#include "process.h"

using testing_support::entries;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::find_on_path;

namespace {

// An L of voids in the north-west quadrant: a bar 200 rows tall and 20
// columns wide, and at its foot a bar 200 columns long reaching west.
bool in_l(int row, int column) {
    const bool upright = row >= 900 && row < 1100 && column >= 700 && column < 720;
    const bool foot = row >= 900 && row < 920 && column >= 700 && column < 900;
    return upright || foot;
}

int l_elevation(int profile, int point) {
    const int column = demtile::profile_column(profile);
    if (in_l(point, column)) return -32767;
    return fixtures::sample_elevation(profile, point);
}

bool is_void_color(const demtile::Rgb& pixel) {
    return pixel.red == demtile::VOID_COLOR.red && pixel.green == demtile::VOID_COLOR.green &&
           pixel.blue == demtile::VOID_COLOR.blue;
}

}  // namespace

// The void color is the palette's last, and no other color is it.
TEST(Preview, OnlyVoidsTakeTheVoidColor) {
    const demtile::Palette& palette = demtile::preview_palette();
    for (int i = 0; i < demtile::VOID_INDEX; ++i) EXPECT_FALSE(is_void_color(palette.colors[i])) << i;
    EXPECT_TRUE(is_void_color(palette.colors[demtile::VOID_INDEX]));
}

namespace {

}  // namespace

// In process: pixel row i, column j shows tile row 1199 - i, column 1199 - j,
// in the color the rule gives that cell alone from its neighbours (the cell
// itself standing in for those past the south and east edges), and only
// voids take the void color.
TEST(Preview, PixelsInMapOrientation) {
    // Rough ground, so that every slope shows, up to the edges.
    auto grid = demtile::make_grid();
    for (int profile = 0; profile < demtile::PROFILE_POINTS; ++profile)
        for (int point = 0; point < demtile::PROFILE_POINTS; ++point)
            demtile::cell(*grid, point, demtile::profile_column(profile)) =
                l_elevation(profile, point) == -32767 ? -32767 : (profile * 7919 + point * 104729) % 61 * 25;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(demtile::PREVIEW_SIDE) * demtile::PREVIEW_SIDE);
    demtile::preview_pixels(*grid, {34, 35, 77, 78}, pixels.data());
    long wrong = 0, voids = 0;
    for (int i = 0; i < demtile::PREVIEW_SIDE; ++i)
        for (int j = 0; j < demtile::PREVIEW_SIDE; ++j) {
            const bool painted = pixels[static_cast<std::size_t>(i * demtile::PREVIEW_SIDE + j)] == demtile::VOID_INDEX;
            voids += painted ? 1 : 0;
            if (painted != in_l(1199 - i, 1199 - j)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(voids, 200 * 20 + 20 * 180);

    const demtile::ShadeScales scales = demtile::shade_scales({34, 35, 77, 78});
    long unlike = 0;
    for (int i = 0; i < demtile::PREVIEW_SIDE; ++i)
        for (int j = 0; j < demtile::PREVIEW_SIDE; ++j) {
            const int row = 1199 - i, column = 1199 - j;
            const std::int32_t here = demtile::cell(*grid, row, column), north = demtile::cell(*grid, row + 1, column);
            const std::int32_t south = row == 0 ? here : demtile::cell(*grid, row - 1, column);
            const std::int32_t east = column == 0 ? here : demtile::cell(*grid, row, column - 1);
            const std::int32_t west = demtile::cell(*grid, row, column + 1);
            std::uint8_t expected = 0;
            demtile::preview_indices_plain({&here, &north, &south, &east, &west}, 1, scales, &expected);
            if (pixels[static_cast<std::size_t>(i * demtile::PREVIEW_SIDE + j)] != expected && ++unlike <= 5)
                ADD_FAILURE() << "pixel " << i << ", " << j;
        }
    EXPECT_EQ(unlike, 0);
}

// End to end: the transcript's extra line, the picture beside the tile, and
// GDAL reading it back: 1200 x 1200, the L's pixels exactly in the void
// color, in map orientation.
TEST(Preview, DemtileDrawsThePictureBesideTheTile) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, l_elevation));
    ProcessOptions options;
    options.directory = dir.path();
    ProcessResult run = run_program({DEMTILE_PROGRAM, "--preview", "in"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n"
              "Drawing \"34:35:77:78.png\"... Done!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.png", "in"}));
    // Without --preview, the tile alone, as before.
    ProcessResult plain = run_program({DEMTILE_PROGRAM, "in"}, options);
    EXPECT_EQ(plain.out, "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n");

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

// A picture that cannot be written is reported by its name and the
// system's reason, status 255; the tile stays complete.
TEST(Preview, PictureThatCannotBeWrittenIsReported) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, fixtures::sample_elevation));
    std::filesystem::create_directory(dir / "34:35:77:78.png");
    ProcessOptions options;
    options.directory = dir.path();
    ProcessResult run = run_program({DEMTILE_PROGRAM, "--preview", "in"}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out,
              "Reading \"in\"... 25%... 50%... 75%...  Done!\nWriting \"34:35:77:78.elv\"... Done!\n"
              "Drawing \"34:35:77:78.png\"... \n");
    EXPECT_EQ(run.err, "*** \"34:35:77:78.png\": Is a directory\n");
    EXPECT_EQ(std::filesystem::file_size(dir / "34:35:77:78.elv"), 5245474u);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"34:35:77:78.elv", "34:35:77:78.png", "in"}));

}

// The colors several cells at a time are those the rule gives a cell at a
// time, on any slopes, flat, steep and of every direction, at every band's
// bounds, voids among them.
TEST(Preview, IndicesAtOnceAgreeWithTheRule) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> elevation(-1000, 9000);
    const std::int32_t bounds[] = {-501, -500, -201, -200, -199, -51, -50, -49, -1, 0, 1, 50, 51, 100, 101, 200, 300, 500,
                                   800, 1200, 1600, 2000, 2500, 3000, 3999, 4000, 4001, 32767, 40000, -32768, -40000};
    const demtile::ShadeScales scales = demtile::shade_scales({60, 61, 149, 150});
    for (int round = 0; round < 300; ++round) {
        const int count = 1 + static_cast<int>(random() % 64);
        std::vector<std::int32_t> cells[5];  // here, north, south, east, west
        const int kind = static_cast<int>(random() % 4);  // flat, gentle, anything, at the bounds
        const int base = elevation(random);
        for (std::vector<std::int32_t>& line : cells) {
            line.resize(64);
            for (std::int32_t& value : line) {
                value = kind == 0   ? base
                        : kind == 1 ? base + elevation(random) / 100
                        : kind == 2 ? elevation(random)
                                    : bounds[random() % std::size(bounds)];
                if (random() % 9 == 0) value = -32767;
            }
        }
        const demtile::CellLine line = {cells[0].data(), cells[1].data(), cells[2].data(), cells[3].data(), cells[4].data()};
        std::vector<std::uint8_t> plain(64, 255);
        demtile::preview_indices_plain(line, count, scales, plain.data());
        for (demtile::Instructions instructions : demtile::ALL_INSTRUCTIONS) {
            if (!demtile::available(instructions)) continue;
            std::vector<std::uint8_t> fast(64, 255);
            demtile::preview_indices(line, count, scales, fast.data(), instructions);
            ASSERT_EQ(plain, fast) << "round " << round << ", instructions " << static_cast<int>(instructions);
        }
    }
}
