// The floor of a GeoTIFF conversion, for bench/bench.sh: libtiff decoding
// the blocks (tiles or strips) that hold the samples a tile uses, read as
// demtile reads it (no mapping), and nothing else. With STEP, only the
// blocks holding rows 0, STEP, 2 STEP, ... are decoded (a 1-arc-second
// raster whose rows lie on the tile's rows every third one: STEP 3);
// without it, every block.
//   tiff_floor FILE.tif [STEP]
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const std::uint32_t step = argc == 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
    if (step == 0) return 2;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(argv[1], "rm");
    if (tiff == nullptr) return 1;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    std::uint32_t height = 0, block_rows = 0, width = 0, block_columns = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &block_rows);
        std::uint32_t tile_width = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        block_columns = (width + tile_width - 1) / tile_width;
    } else if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &block_rows) != 1 || block_rows > height) {
        block_rows = height;
    }
    std::vector<unsigned char> block(static_cast<std::size_t>(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff)));
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    unsigned sum = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t first = b / block_columns * block_rows;  // the block's first row
        const std::uint32_t used = (first + step - 1) / step * step;  // its first row of a used one
        if (used >= first + block_rows || used >= height) continue;
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, b, block.data(), static_cast<tmsize_t>(block.size()))
                                   : TIFFReadEncodedStrip(tiff, b, block.data(), static_cast<tmsize_t>(block.size()));
        if (got < 0) return 1;
        sum += block[static_cast<std::size_t>(got) / 2];
    }
    TIFFClose(tiff);
    return sum == 0xffffffffu;  // the blocks are used
}
