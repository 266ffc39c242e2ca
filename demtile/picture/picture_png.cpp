#include "picture/picture_png.h"

#include <png.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "message_text.h"
#include "picture/picture_fast.h"
#include "tile/safe_file.h"
#include "tile/bounds.h"

namespace demtile {

std::string picture_file_name(const TileBounds& bounds) {
    std::string name = tile_file_name(bounds);
    name.replace(name.size() - 4, 4, ".png");
    return name;
}

namespace {

// libpng's output and the picture's band of rows share one block, whose
// pages are faulted in once, when it is made. Every byte goes to the
// descriptor through the output chunk, which is written each time it
// fills. So every write but the last is OUTPUT_CHUNK bytes, at an offset
// that is a multiple of it: whole pages, which cost the system least per
// byte, as with the tile (tile_file.cpp). Writing libpng's chunks as they
// came took two writes a chunk (the few bytes of length, type and the
// last chunk's checksum, then 32 KiB of image data), at offsets inside
// pages, and made writing the picture cost half as much again. A failed
// write, or any failure of libpng's, leaves through libpng's error path
// with its errno kept here.
constexpr std::size_t OUTPUT_CHUNK = std::size_t{1} << 17;
constexpr std::size_t BAND_BYTES = static_cast<std::size_t>(PICTURE_BAND) * TILE_CELLS;
// The size of zlib's output buffer. libpng writes it as an image data
// chunk each time it fills.
constexpr std::size_t IDAT_BYTES = std::size_t{1} << 15;

struct PictureBuffers {
    void* block = MAP_FAILED;
    std::uint8_t* band = nullptr;
    unsigned char* output = nullptr;
    PictureBuffers() {
        block = mmap(nullptr, BAND_BYTES + OUTPUT_CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                     -1, 0);
        if (block == MAP_FAILED) return;
        output = static_cast<unsigned char*>(block);  // page-aligned
        band = output + OUTPUT_CHUNK;
    }
    ~PictureBuffers() {
        if (block != MAP_FAILED) munmap(block, BAND_BYTES + OUTPUT_CHUNK);
    }
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;
};

struct PngOutput {
    int descriptor;
    unsigned char* chunk;
    std::size_t held = 0;
    int error = 0;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
    // libpng ran out of memory, or found a fault of ours, which it reports
    // in words of its own. Neither message is printed; an errno is kept.
    if (output->error == 0) output->error = std::strstr(message, "emory") != nullptr ? ENOMEM : EIO;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void flush_output(png_structp png) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (output->error == 0 && output->held > 0) output->error = write_all(output->descriptor, output->chunk, output->held);
    output->held = 0;
    if (output->error != 0) png_error(png, "write failed");
}

void write_output(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    while (length > 0) {
        const std::size_t part = std::min(length, OUTPUT_CHUNK - output->held);
        std::memcpy(output->chunk + output->held, data, part);
        output->held += part;
        data += part;
        length -= part;
        if (output->held == OUTPUT_CHUNK) flush_output(png);
    }
}

// What the world file beside the picture is in.
constexpr char COORDINATES_TEXT[] =
    "WGS 84 (EPSG:4326), longitude east-positive and latitude in degrees; the world file beside the picture places "
    "its pixels' centres";

// The text chunks' keywords and texts, kept alive while libpng writes
// them.
constexpr int TEXTS = 7;
struct Texts {
    std::string pairs[TEXTS][2];
    png_text chunks[TEXTS];
};

void make_texts(const PictureRule& rule, const PictureLabels& labels, Texts& texts) {
    const std::string values[TEXTS][2] = {{"Source", labels.source},
                                          {"Tile", labels.tile},
                                          {"Bands", band_floors_text(rule.legend)},
                                          {"Land", land_range_text(rule.legend)},
                                          {"Exaggeration", std::to_string(rule.legend.exaggeration)},
                                          {"Coordinates", COORDINATES_TEXT},
                                          {"Software", "demtile " DEMTILE_VERSION}};
    for (int i = 0; i < TEXTS; ++i) {
        texts.pairs[i][0] = values[i][0];
        texts.pairs[i][1] = values[i][1];
        const std::string& text = texts.pairs[i][1];
        texts.chunks[i] = png_text{};
        texts.chunks[i].key = texts.pairs[i][0].data();
        texts.chunks[i].text = texts.pairs[i][1].data();
        // A tEXt chunk's text is Latin-1. So a name in UTF-8 (Zürich.dem,
        // as systems name files today) goes in an iTXt chunk, whose text
        // is UTF-8. ASCII, and a name in any other encoding, goes as it is
        // in tEXt.
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
        if (!ascii && common::valid_utf8(text)) {
            texts.chunks[i].compression = PNG_ITXT_COMPRESSION_NONE;
            texts.chunks[i].itxt_length = text.size();
        } else {
            texts.chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
            texts.chunks[i].text_length = text.size();
        }
    }
}

// Encodes the PNG. On an error libpng leaves by longjmp, so this function
// holds no object with a destructor. Returns false if libpng failed.
bool encode(png_structp png, png_infop info, const ElevationGrid& grid, const PictureRule& rule, const LightTable& table,
            std::uint8_t* band, png_color* colors, Texts& texts) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, TILE_CELLS, TILE_CELLS, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colors, VOID_INDEX + 1);
    png_set_text(png, info, texts.chunks, static_cast<int>(std::size(texts.chunks)));
    png_set_check_for_invalid_index(png, 0);  // every index is one of the palette's
    // Each row as its difference from the row above (PNG's Up filter),
    // Huffman-coded alone (zlib's Z_HUFFMAN_ONLY). A palette index is a
    // band and a level of light, so the differences are mostly a few small
    // numbers: the picture of the rough DEM takes 18 % of its stored size,
    // the sample's 17 %, in about 6 ms. Level 1's string matching, on the
    // rows as they are, gave 29 % and 17 % in 10 and 6 ms; the README's
    // picture section has the table. Huffman coding looks back at nothing,
    // but a smaller window makes zlib slide its hash table more often.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    png_set_compression_mem_level(png, 8);
    png_set_compression_window_bits(png, 15);
    png_set_compression_buffer_size(png, IDAT_BYTES);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int first_row = 0; first_row < TILE_CELLS; first_row += PICTURE_BAND) {
        draw_picture_band(grid, rule, table, first_row, band);
        for (int row = 0; row < PICTURE_BAND; ++row) png_write_row(png, band + static_cast<std::size_t>(row) * TILE_CELLS);
    }
    png_write_end(png, info);
    flush_output(png);
    return true;
}

}  // namespace

int write_picture(int descriptor, const ElevationGrid& grid, const PictureRule& rule, const PictureLabels& labels) {
    PictureBuffers buffers;
    if (buffers.block == MAP_FAILED) return ENOMEM;
    PngOutput output{descriptor, buffers.output};
    png_color colors[VOID_INDEX + 1];
    const Palette& palette = picture_palette();
    for (int i = 0; i <= VOID_INDEX; ++i)
        colors[i] = png_color{palette.colors[i].red, palette.colors[i].green, palette.colors[i].blue};
    Texts texts;
    make_texts(rule, labels, texts);
    LightTable table;
    fill_light_table(rule.light, table);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, on_png_error, on_png_warning);
    if (png == nullptr) return ENOMEM;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    png_set_write_fn(png, &output, write_output, flush_output);
    const bool written = encode(png, info, grid, rule, table, buffers.band, colors, texts);
    png_destroy_write_struct(&png, &info);
    if (output.error != 0) return output.error;
    return written ? 0 : EIO;
}

}  // namespace demtile
