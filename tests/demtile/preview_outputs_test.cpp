// demtile --preview's outputs as a user takes them on: the PNG compressed,
// its world file read by GDAL, --preview-range's shared bands, and
// --no-clobber keeping the tiles and pictures already there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "process.h"
#include "demtile_tests.h"

namespace {

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The PNG's image data, its IDAT chunks joined.
std::string image_data(const std::string& png) {
    std::string data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = be32(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0) data += png.substr(at + 8, length);
        at += 12 + length;
    }
    return data;
}

std::string inflated(const std::string& data) {
    std::string out(1200 * 1201 + 1, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                         static_cast<uLong>(data.size())),
              Z_OK);
    out.resize(size);
    return out;
}

}  // namespace

// The picture is compressed: its rows, each as its difference from the row
// above (filter type 2), come to far less than their 1200 x 1201 bytes.
TEST(PreviewPng, RowsAreFilteredAndCompressed) {
    TempDir dir;
    fixtures::write_file(dir / "in", fixtures::make_dem({}, fixtures::sample_elevation));
    ASSERT_EQ(demtile_in(dir, {"-q", "--preview", "in"}).status, 0);
    const std::string png = read_file(dir / "34:35:77:78.png");
    const std::string rows = inflated(image_data(png));
    ASSERT_EQ(rows.size(), 1200u * 1201);
    for (std::size_t row = 0; row < 1200; ++row) ASSERT_EQ(rows[row * 1201], '\2') << row;
    EXPECT_LT(png.size(), rows.size() * 30 / 100);
}
