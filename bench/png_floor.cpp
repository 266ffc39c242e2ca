// The floor of a picture: libpng compressing the rows of a picture demtile
// drew, set as demtile sets its PNG (an 8-bit palette, the same zlib
// settings), and nothing else; the floor of `--preview` is a conversion
// and then this.
//   png_floor --rows PICTURE.png ROWS      (untimed: the picture's rows into ROWS)
//   png_floor [SETTING=VALUE]... ROWS OUT.png
// The settings, each a number or the name of zlib's or libpng's constant
// as a program's source names it: level (Z_BEST_SPEED), mem_level,
// window_bits, strategy (Z_RLE), filter (PNG_FILTER_UP, PNG_ALL_FILTERS).
// The defaults are zlib's and libpng's.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ROWS: a header of width, height and the palette's count, the palette,
// then the rows.
struct Rows {
    png_uint_32 width = 0, height = 0, colors = 0;
    png_color palette[256]{};
    std::vector<unsigned char> pixels;
};

int fail(const char* what) {
    std::fprintf(stderr, "png_floor: %s\n", what);
    return 1;
}

int extract(const char* picture, const char* rows_path) {
    std::FILE* in = std::fopen(picture, "rb");
    if (in == nullptr) return fail("cannot open the picture");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Rows rows;
    if (setjmp(png_jmpbuf(png))) return fail("cannot read the picture");
    png_init_io(png, in);
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &rows.width, &rows.height, &depth, &type, nullptr, nullptr, nullptr);
    if (depth != 8 || type != PNG_COLOR_TYPE_PALETTE) return fail("not a picture of an 8-bit palette");
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    rows.colors = static_cast<png_uint_32>(count);
    std::memcpy(rows.palette, palette, sizeof(png_color) * static_cast<std::size_t>(count));
    rows.pixels.resize(static_cast<std::size_t>(rows.width) * rows.height);
    for (png_uint_32 row = 0; row < rows.height; ++row) png_read_row(png, rows.pixels.data() + static_cast<std::size_t>(row) * rows.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    std::FILE* out = std::fopen(rows_path, "wb");
    if (out == nullptr) return fail("cannot write the rows");
    const png_uint_32 header[3] = {rows.width, rows.height, rows.colors};
    std::fwrite(header, sizeof header, 1, out);
    std::fwrite(rows.palette, sizeof rows.palette, 1, out);
    std::fwrite(rows.pixels.data(), 1, rows.pixels.size(), out);
    return std::fclose(out) == 0 ? 0 : fail("cannot write the rows");
}

const std::map<std::string, int> NAMES = {
    {"Z_NO_COMPRESSION", Z_NO_COMPRESSION}, {"Z_BEST_SPEED", Z_BEST_SPEED}, {"Z_BEST_COMPRESSION", Z_BEST_COMPRESSION},
    {"Z_DEFAULT_COMPRESSION", Z_DEFAULT_COMPRESSION}, {"Z_DEFAULT_STRATEGY", Z_DEFAULT_STRATEGY}, {"Z_FILTERED", Z_FILTERED},
    {"Z_HUFFMAN_ONLY", Z_HUFFMAN_ONLY}, {"Z_RLE", Z_RLE}, {"Z_FIXED", Z_FIXED}, {"PNG_FILTER_NONE", PNG_FILTER_NONE},
    {"PNG_FILTER_SUB", PNG_FILTER_SUB}, {"PNG_FILTER_UP", PNG_FILTER_UP}, {"PNG_FILTER_AVG", PNG_FILTER_AVG},
    {"PNG_FILTER_PAETH", PNG_FILTER_PAETH}, {"PNG_ALL_FILTERS", PNG_ALL_FILTERS}, {"PNG_NO_FILTERS", PNG_NO_FILTERS},
};

bool value_of(const std::string& text, int& value) {
    if (const auto named = NAMES.find(text); named != NAMES.end()) {
        value = named->second;
        return true;
    }
    char* end = nullptr;
    value = static_cast<int>(std::strtol(text.c_str(), &end, 0));
    return !text.empty() && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--rows") return extract(argv[2], argv[3]);
    if (argc < 3) return fail("usage: png_floor --rows PICTURE.png ROWS | png_floor [SETTING=VALUE]... ROWS OUT.png");
    std::map<std::string, int> settings;
    for (int i = 1; i < argc - 2; ++i) {
        const std::string word = argv[i];
        const std::size_t equals = word.find('=');
        int value = 0;
        if (equals == std::string::npos || !value_of(word.substr(equals + 1), value)) return fail(("not a setting: " + word).c_str());
        settings[word.substr(0, equals)] = value;
    }
    std::FILE* in = std::fopen(argv[argc - 2], "rb");
    if (in == nullptr) return fail("cannot open the rows");
    Rows rows;
    png_uint_32 header[3];
    if (std::fread(header, sizeof header, 1, in) != 1 || std::fread(rows.palette, sizeof rows.palette, 1, in) != 1)
        return fail("not rows of png_floor's");
    rows.width = header[0];
    rows.height = header[1];
    rows.colors = header[2];
    rows.pixels.resize(static_cast<std::size_t>(rows.width) * rows.height);
    if (std::fread(rows.pixels.data(), 1, rows.pixels.size(), in) != rows.pixels.size()) return fail("the rows are cut short");
    std::fclose(in);
    std::FILE* out = std::fopen(argv[argc - 1], "wb");
    if (out == nullptr) return fail("cannot write the picture");
    static char buffer[1 << 17];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return fail("libpng failed");
    png_init_io(png, out);
    png_set_IHDR(png, info, rows.width, rows.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, rows.palette, static_cast<int>(rows.colors));
    for (const auto& [name, value] : settings) {
        if (name == "level") png_set_compression_level(png, value);
        else if (name == "mem_level") png_set_compression_mem_level(png, value);
        else if (name == "window_bits") png_set_compression_window_bits(png, value);
        else if (name == "strategy") png_set_compression_strategy(png, value);
        else if (name == "filter") png_set_filter(png, PNG_FILTER_TYPE_BASE, value);
        else return fail(("not a setting: " + name).c_str());
    }
    png_write_info(png, info);
    for (png_uint_32 row = 0; row < rows.height; ++row) png_write_row(png, rows.pixels.data() + static_cast<std::size_t>(row) * rows.width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0 ? 0 : fail("cannot write the picture");
}
