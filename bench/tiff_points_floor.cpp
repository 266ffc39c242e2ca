// The floor of a GeoTIFF conversion whose points are a subset of its
// samples' rows: libtiff decoding the blocks that hold the rows the tile's
// points use, read as demtile reads it (no mapping), then a new file of
// the tile's size written 1 MiB at a time. ROW_STEP is how many rows apart
// the points' rows are (3 for 1" samples on the tile's 3" points), from
// row FIRST_ROW (0 where the first row is on a point).
//   tiff_points_floor SIZE FILE.tif ROW_STEP [FIRST_ROW]
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tile_write.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fputs("usage: tiff_points_floor SIZE FILE.tif ROW_STEP [FIRST_ROW]\n", stderr);
        return 2;
    }
    const auto size = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    const auto step = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto first = argc == 5 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 0u;
    if (step == 0) return 2;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(argv[2], "rm");
    if (tiff == nullptr) return 1;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    std::uint32_t height = 0, block_rows = 0, tiles_across = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (tiled) {
        std::uint32_t width = 0, tile_width = 1;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &block_rows);
        tiles_across = (width + tile_width - 1) / tile_width;
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &block_rows);
        block_rows = block_rows == 0 || block_rows > height ? height : block_rows;
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff)));
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    unsigned sum = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        // The block's rows, and whether one of them is a point's.
        const std::uint32_t top = (tiled ? b / tiles_across : b) * block_rows;
        const std::uint32_t bottom = top + block_rows < height ? top + block_rows : height;
        const std::uint32_t wanted = top <= first ? first : first + (top - first + step - 1) / step * step;
        if (wanted >= bottom) continue;
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, b, block.data(), static_cast<tmsize_t>(block.size()))
                                   : TIFFReadEncodedStrip(tiff, b, block.data(), static_cast<tmsize_t>(block.size()));
        if (got < 0) return 1;
        sum += block[static_cast<std::size_t>(got) / 2];
    }
    TIFFClose(tiff);
    alignas(4096) static char buffer[TILE_WRITE_CHUNK];
    std::memset(buffer, '\n', sizeof buffer);
    if (!write_tile_size("tiff_points_floor.out", size, buffer)) return 1;
    return sum == 0xffffffffu;  // the blocks are used
}
