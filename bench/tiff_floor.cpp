// The floor of a GeoTIFF conversion, for bench/bench.sh: libtiff decoding
// every block (tile or strip) of the file, read as demtile reads it (no
// mapping), and nothing else.
//   tiff_floor FILE.tif
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(argv[1], "rm");
    if (tiff == nullptr) return 1;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    std::vector<unsigned char> block(static_cast<std::size_t>(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff)));
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    unsigned sum = 0;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, b, block.data(), static_cast<tmsize_t>(block.size()))
                                   : TIFFReadEncodedStrip(tiff, b, block.data(), static_cast<tmsize_t>(block.size()));
        if (got < 0) return 1;
        sum += block[static_cast<std::size_t>(got) / 2];
    }
    TIFFClose(tiff);
    return sum == 0xffffffffu;  // the blocks are used
}
