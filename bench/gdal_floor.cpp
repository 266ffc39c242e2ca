// GDAL decoding the samples of a raster, the floor of a conversion through
// demtile's GDAL input: band 1 read with GDALRasterIO as 64-bit floats, a
// row of blocks at a time across the raster's width, as the input reads
// its windows, with the same cache. Prints the sum of the samples read,
// so that nothing is left out.
#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gdal_floor RASTER\n");
        return 2;
    }
    GDALSetCacheMax64(GIntBig{16} << 20);
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(argv[1], GA_ReadOnly);
    if (dataset == nullptr) return 1;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
    int block_width = 0, block_height = 0;
    GDALGetBlockSize(band, &block_width, &block_height);
    block_height = std::max(1, block_height);
    std::vector<double> window(static_cast<std::size_t>(width) * static_cast<std::size_t>(block_height));
    double sum = 0;
    for (int top = 0; top < height; top += block_height) {
        const int rows = std::min(block_height, height - top);
        if (GDALRasterIO(band, GF_Read, 0, top, width, rows, window.data(), width, rows, GDT_Float64, 0, 0) != CE_None)
            return 1;
        for (std::size_t k = 0; k < static_cast<std::size_t>(width) * static_cast<std::size_t>(rows); ++k) sum += window[k];
    }
    GDALClose(dataset);
    std::printf("%.17g\n", sum);
    return 0;
}
