#include "geotiff/geotiff.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_text.h"
#include "text_names.h"
#include "tile/bounds.h"

namespace demtile {

// ---- The file, through libtiff -------------------------------------------

struct TiffHandle {
    int descriptor = -1;
    std::uint64_t base = 0;               // where the TIFF begins in the file (a zip's stored entry)
    const unsigned char* memory = nullptr;  // or its bytes, held in memory
    std::shared_ptr<void> owner;          // what keeps the descriptor open
    std::shared_ptr<const std::vector<unsigned char>> held;  // the bytes in memory
    std::uint64_t offset = 0;             // libtiff's position, from the TIFF's start
    std::uint64_t size = 0;
    std::string error;  // libtiff's first error
    TIFF* tiff = nullptr;
    ~TiffHandle() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

namespace {

// libtiff reads through these. They use pread(2) at the handle's own
// offset, so the descriptor's offset is left alone. Nothing is mapped into
// memory, because a mapping would count the whole file toward the run's
// memory.
tmsize_t read_proc(thandle_t state, void* into, tmsize_t size) {
    auto& handle = *static_cast<TiffHandle*>(state);
    auto* bytes = static_cast<unsigned char*>(into);
    // Never read past the TIFF's end. A zip's entry ends before the zip
    // does.
    const std::uint64_t left = handle.offset < handle.size ? handle.size - handle.offset : 0;
    size = static_cast<tmsize_t>(std::min(static_cast<std::uint64_t>(std::max<tmsize_t>(size, 0)), left));
    if (handle.memory != nullptr) {
        std::memcpy(bytes, handle.memory + handle.offset, static_cast<std::size_t>(size));
        handle.offset += static_cast<std::uint64_t>(size);
        return size;
    }
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got = pread(handle.descriptor, bytes + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(handle.base + handle.offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (handle.error.empty()) handle.error = std::strerror(errno);
            return -1;
        }
        if (got == 0) break;
        done += got;
        handle.offset += static_cast<std::uint64_t>(got);
    }
    return done;
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seek_proc(thandle_t state, toff_t offset, int whence) {
    auto& handle = *static_cast<TiffHandle*>(state);
    if (whence == SEEK_SET) handle.offset = offset;
    else if (whence == SEEK_CUR) handle.offset += offset;
    else if (whence == SEEK_END) handle.offset = handle.size + offset;
    return handle.offset;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t state) { return static_cast<TiffHandle*>(state)->size; }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* state, const char* module, const char* format, va_list arguments) {
    auto& handle = *static_cast<TiffHandle*>(state);
    if (handle.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        handle.error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
    }
    return 1;
}
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff does not know the GeoTIFF tags by itself, so they are added to
// every file it opens.
TIFFExtendProc earlier_extender = nullptr;
void add_geotiff_fields(TIFF* tiff) {
    static const TIFFFieldInfo fields[] = {
        {33550, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScaleTag")},
        {33922, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepointTag")},
        {34264, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("ModelTransformationTag")},
        {34735, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectoryTag")},
        {34736, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParamsTag")},
        {34737, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoAsciiParamsTag")},
        {42112, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
        {42113, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
    };
    TIFFMergeFieldInfo(tiff, fields, sizeof fields / sizeof fields[0]);
    if (earlier_extender != nullptr) earlier_extender(tiff);
}
void know_geotiff_fields() {
    static const bool known = [] {
        earlier_extender = TIFFSetTagExtender(add_geotiff_fields);
        return true;
    }();
    (void)known;
}

// A tile larger than BLOCK_LIMIT is refused, and libtiff is held to the
// same limit. A strip larger than WHOLE_STRIP_LIMIT is decoded a row at a
// time.
constexpr std::uint64_t BLOCK_LIMIT = std::uint64_t{64} << 20;
constexpr std::uint64_t WHOLE_STRIP_LIMIT = std::uint64_t{16} << 20;

// How many bytes of a block to decode, when only its first `needed` bytes
// (of `whole`) hold the rows being read. If they are a small part, decode
// just those: a neighbour's first row needs only the start of each of its
// blocks. Otherwise decode the whole block. libtiff decodes a whole block
// in one go with libdeflate, while a part goes through zlib at half the
// speed.
tmsize_t decoded_part(std::size_t needed, std::size_t whole) {
    return static_cast<tmsize_t>(needed <= whole / 4 ? needed : whole);
}

// Whether the file leaves out a block (strip or tile), giving it no
// bytes. When asked for a sparse file, GDAL writes no bytes for a block
// that is all NoData (or all 0), and reads such a block back that way.
bool block_missing(TIFF* tiff, std::uint32_t block) { return TIFFGetStrileByteCount(tiff, block) == 0; }

template <typename Value>
std::vector<Value> tag_values(TIFF* tiff, std::uint32_t tag) {
    std::uint32_t count = 0;
    Value* values = nullptr;
    if (TIFFGetField(tiff, tag, &count, &values) != 1 || values == nullptr) return {};
    return std::vector<Value>(values, values + count);
}

std::string tiff_failure(const TiffHandle& handle, const char* what) {
    return handle.error.empty() ? std::string("libtiff: ") + what : "libtiff: " + handle.error;
}

// The sample type, from SampleFormat and BitsPerSample. Returns false for
// any other type (complex, 16-bit floats, 1-bit, 24-bit).
bool sample_type(std::uint16_t format, std::uint16_t bits, SampleType& type) {
    switch (format * 100 + bits) {
    case SAMPLEFORMAT_UINT * 100 + 8: type = SampleType::uint8; return true;
    case SAMPLEFORMAT_UINT * 100 + 16: type = SampleType::uint16; return true;
    case SAMPLEFORMAT_UINT * 100 + 32: type = SampleType::uint32; return true;
    case SAMPLEFORMAT_INT * 100 + 8: type = SampleType::int8; return true;
    case SAMPLEFORMAT_INT * 100 + 16: type = SampleType::int16; return true;
    case SAMPLEFORMAT_INT * 100 + 32: type = SampleType::int32; return true;
    case SAMPLEFORMAT_IEEEFP * 100 + 32: type = SampleType::float32; return true;
    case SAMPLEFORMAT_IEEEFP * 100 + 64: type = SampleType::float64; return true;
    default: return false;
    }
}

bool is_integer_type(SampleType type) { return type != SampleType::float32 && type != SampleType::float64; }

// The file's void value: GDAL's NoData tag, or else the void its product
// documents (ASTER GDEM: -9999). Returns whether the file has a NoData
// tag.
bool void_rule(TIFF* tiff, SampleType type, const std::string& name, ValueRule& rule) {
    char* text = nullptr;
    if (TIFFGetField(tiff, 42113, &text) == 1 && text != nullptr) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        while (end != nullptr && end != text && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
        if (end != text && end != nullptr && *end == '\0' && !std::isnan(value)) {
            rule.has_void = true;
            rule.void_value = type == SampleType::float32 ? static_cast<double>(static_cast<float>(value)) : value;
        }
        return true;
    }
    if (strncasecmp(name.c_str(), "ASTGTM", 6) == 0 && is_integer_type(type)) {
        rule.has_void = true;
        rule.void_value = -9999;
    }
    return false;
}

// An attribute's value in the text of an XML start tag, or "" if the tag
// does not have it.
std::string attribute(const std::string& tag, const std::string& name) {
    for (std::size_t at = tag.find(name + "=\""); at != std::string::npos; at = tag.find(name + "=\"", at + 1)) {
        if (at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') continue;
        const std::size_t from = at + name.size() + 2, to = tag.find('"', from);
        return to == std::string::npos ? "" : tag.substr(from, to - from);
    }
    return "";
}

}  // namespace

std::string read_scale_and_offset(const std::string& metadata, ValueRule& rule) {
    // GDAL writes <Item name="SCALE" sample="0" role="scale">0.1</Item>.
    // Only the first band's items are taken (sample 0, or no sample). The text may be up
    // to 64 MiB (libtiff's limit), so this is one forward pass, linear in
    // the text whatever its items are. Each start tag is looked for after
    // the previous one's '>'. An end tag, once found, serves every item
    // before it, and is looked for again only past it. So no part of the
    // text is searched twice.
    std::size_t end = 0;  // the "</Item>" after the last start tag, once looked for
    bool end_sought = false;
    for (std::size_t at = metadata.find("<Item"), close = 0; at != std::string::npos;
         at = metadata.find("<Item", close + 1)) {
        close = metadata.find('>', at);
        if (close == std::string::npos) break;
        if (metadata[close - 1] == '/') continue;  // <Item .../>: an item without a value
        if (!end_sought || end < close) {
            end = metadata.find("</Item>", close);
            end_sought = true;
        }
        if (end == std::string::npos) break;
        const std::string tag = metadata.substr(at, close - at);
        const std::string role = attribute(tag, "role"), sample = attribute(tag, "sample");
        if ((role != "scale" && role != "offset") || (sample != "" && sample != "0")) continue;
        const std::string text = metadata.substr(close + 1, end - close - 1);
        char* stop = nullptr;
        const double value = std::strtod(text.c_str(), &stop);
        while (stop != nullptr && (*stop == ' ' || *stop == '\t' || *stop == '\n')) ++stop;
        if (text.empty() || stop == nullptr || *stop != '\0' || !std::isfinite(value) || (role == "scale" && value == 0))
            return "a raster whose " + role + " (in GDAL's metadata) is \"" + common::printable_prefix(text, 64) +
                   "\"; only rasters whose elevations are a number of meters are converted";
        (role == "scale" ? rule.scale : rule.offset) = value;
    }
    return "";
}

std::string open_geo_raster(const std::string& path, const RasterBytes& bytes, GeoRaster& raster) {
    know_geotiff_fields();
    auto handle = std::make_shared<TiffHandle>();
    handle->owner = bytes.owner;
    if (bytes.memory != nullptr) {
        handle->memory = bytes.memory->data();
        handle->size = bytes.memory->size();
        handle->held = bytes.memory;
    } else {
        handle->descriptor = bytes.descriptor;
        handle->base = bytes.offset;
        struct stat status {};
        if (fstat(handle->descriptor, &status) != 0) return std::strerror(errno);
        if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
        if (!S_ISREG(status.st_mode)) return "a TIFF can only be read from a file, not from a pipe: give its name";
        const auto file_size = static_cast<std::uint64_t>(status.st_size);
        handle->size = bytes.size != 0 ? bytes.size : file_size > bytes.offset ? file_size - bytes.offset : 0;
    }

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return std::strerror(ENOMEM);
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, handle.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(BLOCK_LIMIT));
    handle->tiff = TIFFClientOpenExt(path.c_str(), "rm", handle.get(), read_proc, write_proc, seek_proc, close_proc,
                                     size_proc, map_proc, unmap_proc, options);
    TIFFOpenOptionsFree(options);
    if (handle->tiff == nullptr) return "not a TIFF that can be read: " + tiff_failure(*handle, "cannot open it");
    TIFF* tiff = handle->tiff;
    raster.file = handle;

    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (width == 0 || height == 0 || width > INT32_MAX / 2 || height > INT32_MAX / 2)
        return "a TIFF of " + std::to_string(width) + " x " + std::to_string(height) + " samples";
    if (samples != 1)
        return "a TIFF of " + std::to_string(samples) +
               " samples a pixel (an image, not an elevation raster); only rasters of one elevation a pixel are "
               "converted";
    if (!sample_type(format, bits, raster.type))
        return "a raster of " + std::to_string(bits) + "-bit samples of format " + std::to_string(format) +
               "; only 8-, 16- and 32-bit integers and 32- and 64-bit floats are converted";
    if (TIFFIsCODECConfigured(compression) != 1) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        return "a TIFF compressed with " +
               (codec != nullptr ? std::string(codec->name) : "scheme " + std::to_string(compression)) +
               ", which this libtiff does not decode";
    }
    raster.width = static_cast<int>(width);
    raster.height = static_cast<int>(height);
    raster.tiled = TIFFIsTiled(tiff) != 0;
    const auto row_bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(sample_bytes(raster.type));
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(tiff)) != row_bytes) return "a TIFF whose rows are not of whole samples";
    if (raster.tiled) {
        std::uint32_t tile_width = 0, tile_height = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
        const std::uint64_t tile_bytes = TIFFTileSize64(tiff);
        if (tile_width == 0 || tile_height == 0 || tile_bytes == 0 || tile_bytes > BLOCK_LIMIT)
            return "a TIFF of tiles of " + std::to_string(tile_width) + " x " + std::to_string(tile_height) +
                   " samples; tiles of up to " + std::to_string(BLOCK_LIMIT >> 20) + " MiB are read";
        raster.block_width = static_cast<int>(tile_width);
        raster.block_height = static_cast<int>(tile_height);
    } else {
        std::uint32_t rows_per_strip = height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        raster.block_width = raster.width;
        raster.block_height = static_cast<int>(std::min(std::max(rows_per_strip, std::uint32_t{1}), height));
    }

    GeoTags tags;
    tags.tie_points = tag_values<double>(tiff, 33922);
    tags.pixel_scale = tag_values<double>(tiff, 33550);
    tags.transformation = tag_values<double>(tiff, 34264);
    tags.keys = tag_values<std::uint16_t>(tiff, 34735);
    tags.double_params = tag_values<double>(tiff, 34736);
    if (std::string refused = georeference(tags, raster.width, raster.height, raster.geometry); !refused.empty()) {
        raster.another_system = in_another_system(tags);
        return refused;
    }
    const bool has_no_data =
        void_rule(tiff, raster.type, bytes.name.empty() ? common::last_part(path) : bytes.name, raster.values);
    char* metadata = nullptr;
    if (TIFFGetField(tiff, 42112, &metadata) == 1 && metadata != nullptr)
        if (std::string refused = read_scale_and_offset(metadata, raster.values); !refused.empty()) return refused;
    raster.missing = has_no_data ? NAN : sample_elevation(0, raster.values);
    return "";
}

namespace {

// A strip's row is always decoded whole: libtiff can decode the start of a
// row but no other part. So a raster in strips is refused if its rows are
// larger than a tile may be. That way no buffer is larger than ROW_LIMIT,
// whatever the width.
constexpr std::uint64_t ROW_LIMIT = BLOCK_LIMIT;
// The values of a row of tiles are handed on one band of rows at a time,
// at most this many bytes a band. A tile thousands of rows tall is then
// decoded once for each band.
constexpr std::size_t VALUES_LIMIT = std::size_t{16} << 20;

std::string row_refusal(const GeoRaster& raster) {
    if (raster.windows != nullptr) return "";  // read a window of rows at a time
    const auto bytes = static_cast<std::uint64_t>(sample_bytes(raster.type));
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(raster.width) * bytes;
    if (raster.tiled || row_bytes <= ROW_LIMIT) return "";
    return "a TIFF in strips whose rows are " + std::to_string(row_bytes) + " bytes (" + std::to_string(raster.width) +
           " samples of " + std::to_string(bytes) + "); rows of up to " + std::to_string(ROW_LIMIT >> 20) +
           " MiB are read (a raster in tiles of up to " + std::to_string(BLOCK_LIMIT >> 20) + " MiB may be wider)";
}

// What a line holds: the samples' elevations (NaN for voids), or for a
// raster of whole meters whose points are its samples, the points as the
// tile holds them.
template <typename Value>
struct LineValues;
template <>
struct LineValues<double> {
    static constexpr double FAILED = NAN;
    static double missing(const GeoRaster& raster) { return raster.missing; }
    static void convert(const GeoRaster& raster, const unsigned char* row, int row_start, int /*row_samples*/,
                        const int* columns, std::size_t count, double* values) {
        sample_values(raster.type, row, row_start, columns, count, raster.values, values);
    }
};
template <>
struct LineValues<std::int32_t> {
    static constexpr std::int32_t FAILED = TILE_VOID;
    static std::int32_t missing(const GeoRaster& raster) {
        return std::isnan(raster.missing) ? TILE_VOID : rounded_meters(raster.missing, 1);
    }
    static void convert(const GeoRaster& raster, const unsigned char* row, int row_start, int row_samples,
                        const int* columns, std::size_t count, std::int32_t* points) {
        sample_points(raster.type, row, row_start, row_samples, columns, count, raster.values, points);
    }
};


// The samples of a window, at most (a row of a raster wider than this
// takes a window of its own). A window should hold a whole row of blocks:
// one that holds part of it has GDAL decode those blocks again, through a
// cache too small to keep them. 32 MiB holds a row of 1024-high blocks
// across a 1" cell.
constexpr std::size_t WINDOW_LIMIT = std::size_t{32} << 20;

// A raster read by windows: the needed rows of one block row at a time
// (at most WINDOW_LIMIT bytes of them), across the needed columns. A
// window that cannot be read costs every column, as a strip does, and no
// later window is read.
std::string read_window_lines(GeoRaster& raster, const std::vector<int>& rows, const std::vector<int>& columns,
                              const LineSink& line, BlockFailures* failures) {
    const std::size_t count = columns.size();
    if (failures != nullptr) failures->columns.assign(count, 0);
    const int left = columns.front();
    const auto width = static_cast<std::size_t>(columns.back() - left + 1);
    const int block_height = std::max(1, raster.block_height);
    const std::size_t most_rows = std::max<std::size_t>(1, WINDOW_LIMIT / (width * sizeof(double)));
    std::vector<double> window, values(count);
    for (std::size_t k = 0; k < rows.size();) {
        const int top = rows[k];
        const int block_end = (top / block_height + 1) * block_height;
        std::size_t k_end = k;
        while (k_end < rows.size() && rows[k_end] < block_end && static_cast<std::size_t>(rows[k_end] - top) < most_rows)
            ++k_end;
        const int height = rows[k_end - 1] - top + 1;
        window.resize(width * static_cast<std::size_t>(height));
        const std::string failed = raster.windows->read(left, top, static_cast<int>(width), height, window.data());
        if (!failed.empty()) {
            // Every column is lost, so no later window is read: each would
            // only fail again (GDAL's ASCII grid reads every row before a
            // failed one again). The rows left are given as voids.
            if (failures == nullptr) return failed;
            failures->texts.push_back(failed);
            for (std::size_t& column : failures->columns)
                if (column == 0) column = failures->texts.size();
            std::fill(values.begin(), values.end(), NAN);
            for (; k < rows.size(); ++k) line(k, values.data());
            return "";
        }
        for (; k < k_end; ++k) {
            const double* row = &window[static_cast<std::size_t>(rows[k] - top) * width];
            for (std::size_t c = 0; c < count; ++c)
                values[c] = sample_elevation(row[columns[c] - left], raster.values);
            line(k, values.data());
        }
    }
    return "";
}

template <typename Value, typename Sink>
std::string read_lines(GeoRaster& raster, const std::vector<int>& rows, const std::vector<int>& columns, const Sink& line,
                       BlockFailures* failures) {
    if (rows.empty() || columns.empty()) return "";
    if (std::string refused = row_refusal(raster); !refused.empty()) return refused;
    TiffHandle& handle = *raster.file;
    TIFF* tiff = handle.tiff;
    const std::size_t count = columns.size();
    if (failures != nullptr) failures->columns.assign(count, 0);
    // Called for a block that cannot be decoded. With `failures`, the
    // block's columns are marked and reading goes on (returns true).
    // Without it, reading ends. libtiff's reason is taken and cleared, so
    // the next failure reports its own reason.
    std::string failed;
    auto give_up = [&](std::size_t from, std::size_t to, const char* what) {
        failed = tiff_failure(handle, what);
        handle.error.clear();
        if (failures == nullptr) return false;
        failures->texts.push_back(failed);
        for (std::size_t c = from; c < to; ++c)
            if (failures->columns[c] == 0) failures->columns[c] = failures->texts.size();
        return true;
    };
    const auto bytes = static_cast<std::size_t>(sample_bytes(raster.type));
    std::vector<Value> values;
    const Value missing = LineValues<Value>::missing(raster);

    if (!raster.tiled) {
        // Read a strip at a time, or a row at a time if strips are large.
        const auto row_bytes = static_cast<std::size_t>(raster.width) * bytes;
        const bool by_row = static_cast<std::uint64_t>(raster.block_height) * row_bytes > WHOLE_STRIP_LIMIT;
        const std::size_t buffer_bytes = by_row ? row_bytes : static_cast<std::size_t>(raster.block_height) * row_bytes;
        auto buffer = std::make_unique_for_overwrite<unsigned char[]>(buffer_bytes);
        values.resize(count);
        std::size_t k = 0;
        int decoded = 0;  // by rows: the row after the last one decoded
        while (k < rows.size()) {
            if (by_row) {
                // Most codecs decode a strip's rows only in order. So the
                // rows before this one are decoded too, unless they were
                // already decoded.
                const int top = rows[k] / raster.block_height * raster.block_height;
                if (block_missing(tiff, TIFFComputeStrip(tiff, static_cast<std::uint32_t>(rows[k]), 0))) {
                    std::fill(values.begin(), values.end(), missing);
                    line(k, values.data());
                    ++k;
                    continue;
                }
                // A failed strip costs every column, so the rest is not
                // read.
                for (int row = decoded > top && decoded <= rows[k] ? decoded : top; row <= rows[k]; ++row)
                    if (TIFFReadScanline(tiff, buffer.get(), static_cast<std::uint32_t>(row), 0) < 0)
                        return give_up(0, count, "a row cannot be decoded") ? "" : failed;
                decoded = rows[k] + 1;
                LineValues<Value>::convert(raster, buffer.get(), 0, raster.width, columns.data(), count, values.data());
                line(k, values.data());
                ++k;
                continue;
            }
            const std::uint32_t strip = TIFFComputeStrip(tiff, static_cast<std::uint32_t>(rows[k]), 0);
            const int top = static_cast<int>(strip) * raster.block_height;
            std::size_t k_end = k;
            while (k_end < rows.size() && rows[k_end] < top + raster.block_height) ++k_end;
            if (block_missing(tiff, strip)) {
                std::fill(values.begin(), values.end(), missing);
                for (; k < k_end; ++k) line(k, values.data());
                continue;
            }
            const tmsize_t wanted = decoded_part(static_cast<std::size_t>(rows[k_end - 1] - top + 1) * row_bytes, buffer_bytes);
            const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, buffer.get(), wanted);
            if (got < 0) return give_up(0, count, "a strip cannot be decoded") ? "" : failed;
            for (; k < k_end; ++k) {
                const auto at = static_cast<std::size_t>(rows[k] - top) * row_bytes;
                if (at + row_bytes > static_cast<std::size_t>(got))
                    return give_up(0, count, "a strip is short") ? "" : failed;
                LineValues<Value>::convert(raster, buffer.get() + at, 0, raster.width, columns.data(), count, values.data());
                line(k, values.data());
            }
        }
        return "";
    }

    // Read a row of tiles at a time. Each tile in turn gives its part of
    // the needed rows. The rows are handed on once the whole row of tiles
    // is read.
    const int tile_width = raster.block_width, tile_height = raster.block_height;
    const auto tile_row_bytes = static_cast<std::size_t>(tile_width) * bytes;
    const auto tile_bytes = static_cast<std::size_t>(tile_height) * tile_row_bytes;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(tile_bytes);
    std::size_t k = 0;
    while (k < rows.size()) {
        const int top = rows[k] / tile_height * tile_height;
        std::size_t k_end = k;
        const std::size_t band = std::max<std::size_t>(1, VALUES_LIMIT / (count * sizeof(double)));
        while (k_end < rows.size() && rows[k_end] < top + tile_height && k_end - k < band) ++k_end;
        values.resize((k_end - k) * count);
        const tmsize_t wanted = decoded_part(static_cast<std::size_t>(rows[k_end - 1] - top + 1) * tile_row_bytes, tile_bytes);
        for (std::size_t c = 0; c < count;) {
            const int left = columns[c] / tile_width * tile_width;
            std::size_t c_end = c;
            while (c_end < count && columns[c_end] < left + tile_width) ++c_end;
            const std::uint32_t tile =
                TIFFComputeTile(tiff, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), 0, 0);
            if (block_missing(tiff, tile)) {
                for (std::size_t r = k; r < k_end; ++r)
                    std::fill(&values[(r - k) * count + c], &values[(r - k) * count + c_end], missing);
                c = c_end;
                continue;
            }
            const tmsize_t got = TIFFReadEncodedTile(tiff, tile, buffer.get(), wanted);
            if (got < wanted) {
                // The tile's columns become void and are marked. The other
                // tiles are still read.
                if (!give_up(c, c_end, got < 0 ? "a tile cannot be decoded" : "a tile is short")) return failed;
                for (std::size_t r = k; r < k_end; ++r)
                    std::fill(&values[(r - k) * count + c], &values[(r - k) * count + c_end], LineValues<Value>::FAILED);
                c = c_end;
                continue;
            }
            for (std::size_t r = k; r < k_end; ++r)
                LineValues<Value>::convert(raster, buffer.get() + static_cast<std::size_t>(rows[r] - top) * tile_row_bytes,
                                           left, tile_width, columns.data() + c, c_end - c, &values[(r - k) * count + c]);
            c = c_end;
        }
        for (std::size_t r = k; r < k_end; ++r) line(r, &values[(r - k) * count]);
        k = k_end;
    }
    return "";
}

}  // namespace

std::string read_sample_lines(GeoRaster& raster, const std::vector<int>& rows, const std::vector<int>& columns,
                              const LineSink& line, BlockFailures* failures) {
    if (raster.windows != nullptr && !rows.empty() && !columns.empty())
        return read_window_lines(raster, rows, columns, line, failures);
    return read_lines<double>(raster, rows, columns, line, failures);
}

// ---- Cells ------------------------------------------------------------------

TileBounds cell_bounds(const TileCell& cell) {
    TileBounds bounds;
    bounds.min_north = cell.south;
    bounds.max_north = cell.south + 1;
    bounds.max_west = -cell.west;
    bounds.min_west = -(cell.west + 1);
    return bounds;
}

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

void axis_span(const RasterAxis& axis, std::int64_t& low, std::int64_t& high) {
    const std::int64_t last = axis.first + (axis.count - 1) * axis.step;
    low = std::min(axis.first, last);
    high = std::max(axis.first, last);
}

// Grid row r of a cell lies r x 3" north of the cell's south edge. Grid
// column c lies c x 3" west of its east edge.
std::int64_t row_latitude(const TileCell& cell, int row) { return cell.south * UNITS_PER_DEGREE + row * POINT_STEP_UNITS; }
std::int64_t column_longitude(const TileCell& cell, int column) {
    return (cell.west + 1) * UNITS_PER_DEGREE - column * POINT_STEP_UNITS;
}

}  // namespace

namespace {

// The cells from `south_high` down to `south_low`, each row from
// `west_low` to `west_high` (longitudes as a raster counts them, each cell
// named from -180 to 179).
std::vector<TileCell> cells_from(std::int64_t south_low, std::int64_t south_high, std::int64_t west_low,
                                 std::int64_t west_high) {
    std::vector<TileCell> cells;
    for (std::int64_t south = south_high; south >= south_low; --south)
        for (std::int64_t west = west_low; west <= west_high; ++west)
            cells.push_back({static_cast<int>(south), static_cast<int>(((west + 180) % 360 + 360) % 360 - 180)});
    return cells;
}

}  // namespace

std::vector<TileCell> touched_cells(const RasterGeometry& geometry) {
    std::int64_t x_low, x_high, y_low, y_high;
    axis_span(geometry.columns, x_low, x_high);
    axis_span(geometry.rows, y_low, y_high);
    // The tile's own rows lie from its south edge to 1199 x 3" north of
    // it; its own columns from its east edge to 1199 x 3" west of it.
    const std::int64_t reach = (TILE_CELLS - 1) * POINT_STEP_UNITS;
    const std::int64_t south_low = std::max<std::int64_t>(-90, ceil_div(y_low - reach, UNITS_PER_DEGREE));
    const std::int64_t south_high = std::min<std::int64_t>(89, floor_div(y_high, UNITS_PER_DEGREE));
    const std::int64_t west_low = ceil_div(x_low, UNITS_PER_DEGREE) - 1;
    const std::int64_t west_high = std::min(west_low + 359, floor_div(x_high + reach, UNITS_PER_DEGREE) - 1);
    return cells_from(south_low, south_high, west_low, west_high);
}

std::vector<TileCell> covered_cells(const RasterGeometry& geometry) {
    std::int64_t x_low, x_high, y_low, y_high;
    axis_span(geometry.columns, x_low, x_high);
    axis_span(geometry.rows, y_low, y_high);
    // Rows 1 to 1199 and columns 1 to 1199 must lie within the samples.
    // Row 0 and column 0 may come from the neighbours. So may the columns
    // between the raster's last column and the east edge, when the
    // raster's columns are wider than the tile's: the east neighbour's
    // first column closes that gap.
    const constexpr int LAST = PROFILE_POINTS - 2;
    const std::int64_t east_gap = std::max(POINT_STEP_UNITS, std::abs(geometry.columns.step));
    const std::int64_t south_low = std::max<std::int64_t>(-90, ceil_div(y_low - POINT_STEP_UNITS, UNITS_PER_DEGREE));
    const std::int64_t south_high = std::min<std::int64_t>(89, floor_div(y_high - LAST * POINT_STEP_UNITS, UNITS_PER_DEGREE));
    // These longitudes are counted as the raster counts them (for example
    // from 0 to 360, or across the antimeridian). Each cell is named by a
    // longitude from -180 to 179. There are at most a turn's worth of
    // cells.
    const std::int64_t west_low = ceil_div(x_low - POINT_STEP_UNITS, UNITS_PER_DEGREE);
    const std::int64_t west_high = std::min(west_low + 359, floor_div(x_high + east_gap, UNITS_PER_DEGREE) - 1);
    return cells_from(south_low, south_high, west_low, west_high);
}

namespace {

// The widest column spacing allowed in each latitude band, from the pole
// down. A cell's band is set by its edge nearer the equator (its distance
// from the equator in whole degrees). The bands follow the products' own
// tiles.
struct ColumnBand {
    int from;     // degrees from the equator
    int seconds;  // the widest columns
};
constexpr ColumnBand COLUMN_BANDS[] = {{85, 30}, {80, 15}, {70, 9}, {50, 6}, {0, 3}};

int equatorward_edge(const TileCell& cell) { return cell.south >= 0 ? cell.south : -(cell.south + 1); }

}  // namespace

std::int64_t widest_column_step(const TileCell& cell) {
    const int from_equator = equatorward_edge(cell);
    for (const ColumnBand& band : COLUMN_BANDS)
        if (from_equator >= band.from) return band.seconds * UNITS_PER_SECOND;
    return POINT_STEP_UNITS;
}

std::string spacing_refusal(const RasterGeometry& geometry, const std::vector<TileCell>& cells) {
    const std::int64_t column_step = std::abs(geometry.columns.step), row_step = std::abs(geometry.rows.step);
    // The cell nearest the equator needs the narrowest columns.
    const TileCell* nearest = nullptr;
    for (const TileCell& cell : cells)
        if (nearest == nullptr || equatorward_edge(cell) < equatorward_edge(*nearest)) nearest = &cell;
    if (nearest == nullptr) return "";
    const std::int64_t widest = widest_column_step(*nearest);
    if (row_step <= POINT_STEP_UNITS && column_step <= widest) return "";
    auto seconds = [](std::int64_t units) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(units) / static_cast<double>(UNITS_PER_SECOND));
        return std::string(text);
    };
    std::string bands;
    for (const ColumnBand& band : COLUMN_BANDS)
        if (band.from > 0)
            bands = std::to_string(band.seconds) + " from " + std::to_string(band.from) +
                    (bands.empty() ? " degrees" : ", " + bands);
    return "a raster whose samples are " + seconds(column_step) + " x " + seconds(row_step) +
           " arc-seconds apart, coarser than the tile's points: rows at most 3 arc-seconds apart are converted, and "
           "columns at most " + seconds(widest) + " at " + std::to_string(equatorward_edge(*nearest)) +
           " degrees of latitude (" + bands + ", as the products there are)";
}

std::string written_in_part(const TileCell& cell, std::size_t voids) {
    const std::size_t all = static_cast<std::size_t>(TILE_CELLS) * TILE_CELLS;
    return tile_file_name(cell_bounds(cell)) + " is written in part: the raster covers " + std::to_string(all - voids) +
           " of its " + std::to_string(all) + " points, and the other " + std::to_string(voids) + " (" +
           std::to_string((voids * 100 + all / 2) / all) + "%) are void";
}

std::string copernicus_name(const std::string& name, const TileCell& cell) {
    // Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif: the corner is written
    // "N34_00_W078_00", after the product's prefix.
    const std::string prefix = "Copernicus_DSM_";
    if (name.compare(0, prefix.size(), prefix) != 0) return "";
    auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i)
            if (i >= name.size() || name[i] < '0' || name[i] > '9') return false;
        return true;
    };
    for (std::size_t at = prefix.size(); at + 15 <= name.size(); ++at) {
        if (name[at] != '_' || (name[at + 1] != 'N' && name[at + 1] != 'S') || !digits(at + 2, 2) ||
            name.compare(at + 4, 4, "_00_") != 0 || (name[at + 8] != 'E' && name[at + 8] != 'W') ||
            !digits(at + 9, 3) || name.compare(at + 12, 3, "_00") != 0)
            continue;
        char corner[32];
        std::snprintf(corner, sizeof corner, "%c%02d_00_%c%03d_00", cell.south < 0 ? 'S' : 'N', std::abs(cell.south),
                      cell.west < 0 ? 'W' : 'E', std::abs(cell.west));
        return name.substr(0, at + 1) + corner + name.substr(at + 15);
    }
    return "";
}

namespace {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A folder's own name. It comes from its path ("dems/x/" gives "x"), or
// from the system where the path does not show it ("", ".", "x/.."). ""
// if that fails.
std::string folder_name(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string last = common::last_part(trimmed);
    if (!trimmed.empty() && last != "." && last != ".." && last != "/") return last;
    char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (real == nullptr) return "";
    const std::string name = common::last_part(real);
    std::free(real);
    return name;
}

// The folder above `folder` (which ends in "/", or is ""), as a path. It
// is `folder` less its last part. If there is no last part to take off
// (".", "", "x/.."), it is the folder's absolute path from the system,
// less its last part. "" means the current folder. "/" is the root, and
// nothing is above it.
std::string folder_above(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string last = common::last_part(trimmed);
    if (!trimmed.empty() && last != "." && last != ".." && trimmed != "/") return folder_of(trimmed);
    char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (real == nullptr) return folder;
    std::string absolute = real;
    std::free(real);
    if (absolute == "/") return "/";
    return folder_of(absolute);
}

bool ends_in(const std::string& name, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, suffix) == 0;
}

}  // namespace

std::vector<std::string> neighbour_places(const std::string& path, const std::string& name,
                                          const std::string& neighbour_name) {
    const std::string folder = folder_of(path);
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::size_t neighbour_dot = neighbour_name.rfind('.');
    const std::string neighbour_stem =
        neighbour_dot == std::string::npos ? neighbour_name : neighbour_name.substr(0, neighbour_dot);
    // The package's name is the tile's, less "_DEM".
    const std::string neighbour_package =
        ends_in(neighbour_stem, "_DEM") ? neighbour_stem.substr(0, neighbour_stem.size() - 4) : neighbour_stem;

    // The folder where the tiles' layout starts:
    // - the input's own folder, if the tiles lie there side by side, or if
    //   the input is an archive;
    // - the folder above, if the input lies in a folder of its own name
    //   (NAME_DEM/NAME_DEM.tif);
    // - the folder above its package's folder, if it lies in the package's
    //   DEM/ folder (TILE/DEM/TILE_DEM.tif).
    std::string base = folder;
    if (common::last_part(path) == name) {
        const std::string own = folder_name(folder);
        if (own == stem) {
            base = folder_above(folder);
        } else if (own == "DEM") {
            const std::string package = folder_above(folder);
            if (!copernicus_name(folder_name(package), TileCell{}).empty()) base = folder_above(package);
        }
    }
    std::vector<std::string> places;
    auto add = [&places](const std::string& place) {
        if (std::find(places.begin(), places.end(), place) == places.end()) places.push_back(place);
    };
    add(folder + neighbour_name);
    // The cloud's tiles (Copernicus_DSM_COG_...) come one to a folder. The
    // Copernicus packages' tiles (Copernicus_DSM_10_..._DEM.tif) come in a
    // tar or zip, in its DEM/ folder.
    if (name.find("_COG_") != std::string::npos) {
        add(base + neighbour_stem + "/" + neighbour_name);
    } else {
        add(base + neighbour_package + "/DEM/" + neighbour_name);
        add(base + neighbour_package + ".tar");
        add(base + neighbour_package + ".zip");
    }
    return places;
}

// ---- Filling the grids --------------------------------------------------------

namespace {

// The points that one raster gives. Each row of points is listed with the
// raster rows around it, and each column of points with the raster
// columns around it.
struct RowPlan {
    int grid_row;
    std::size_t line;  // index of its first raster row in `rows`
    std::int64_t near, far;
};
struct ColumnPlan {
    ElevationGrid* grid;
    std::size_t cell;  // the point's cell, counted from the group's first
    int grid_column;
    std::size_t index;  // of its first raster column in `columns`
    std::int64_t near, far;
};
struct PointPlan {
    std::vector<int> rows, columns;  // the raster rows and columns read, ascending
    std::vector<RowPlan> row_plan;
    std::vector<ColumnPlan> column_plan;
    // True if the last of `columns` is the raster's width. That is the
    // column after the raster's last one: the first column of the raster
    // east of it.
    bool column_beside = false;
};

struct PointRow {
    int grid_row;
    std::int64_t latitude;
};
struct PointColumn {
    ElevationGrid* grid;  // null until the group's grids are made
    std::size_t cell;     // counted from the group's first
    int grid_column;
    std::int64_t longitude;
};

// Plans the points at `point_rows` x `point_columns` that the raster
// covers. Points it does not cover are left out. With `column_beside`, the
// raster gets one more column: the first column of the raster east of it,
// on the same rows. Points between the raster's last column and that one
// then take their values from the two.
PointPlan plan_points(const RasterGeometry& geometry, bool column_beside, const std::vector<PointRow>& point_rows,
                      const std::vector<PointColumn>& point_columns) {
    PointPlan plan;
    RasterAxis column_axis = geometry.columns;
    if (column_beside) ++column_axis.count;
    std::vector<std::pair<PointRow, AxisSample>> rows;
    std::vector<std::pair<PointColumn, AxisSample>> columns;
    for (const PointRow& row : point_rows) {
        AxisSample sample;
        if (!axis_sample(geometry.rows, row.latitude, sample)) continue;
        rows.emplace_back(row, sample);
        plan.rows.push_back(sample.first);
        if (sample.far != 0) plan.rows.push_back(sample.first + 1);
    }
    for (const PointColumn& column : point_columns) {
        AxisSample sample;
        if (!axis_sample(column_axis, longitude_on(geometry.columns, column.longitude), sample)) continue;
        columns.emplace_back(column, sample);
        plan.columns.push_back(sample.first);
        if (sample.far != 0) plan.columns.push_back(sample.first + 1);
    }
    auto sort_unique = [](std::vector<int>& values) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    };
    sort_unique(plan.rows);
    sort_unique(plan.columns);
    plan.column_beside = !plan.columns.empty() && plan.columns.back() == geometry.columns.count;
    auto index_of = [](const std::vector<int>& values, int value) {
        return static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), value) - values.begin());
    };
    // Sample first + 1, where it has weight, is the next one in the list.
    for (const auto& [row, sample] : rows)
        plan.row_plan.push_back({row.grid_row, index_of(plan.rows, sample.first), sample.near, sample.far});
    for (const auto& [column, sample] : columns)
        plan.column_plan.push_back(
            {column.grid, column.cell, column.grid_column, index_of(plan.columns, sample.first), sample.near, sample.far});
    // A row of points is filled once its last raster row is read, so the
    // rows are ordered by that row.
    std::stable_sort(plan.row_plan.begin(), plan.row_plan.end(), [](const RowPlan& a, const RowPlan& b) {
        return a.line + (a.far != 0) < b.line + (b.far != 0);
    });
    return plan;
}

// Whether `east`'s first column is the column after `raster`'s last, on
// the same rows. If so, the two form one grid across their shared edge.
bool continues_east(const RasterGeometry& raster, const RasterGeometry& east) {
    return raster.columns.step > 0 && east.columns.step > 0 &&
           longitude_on(east.columns, raster.columns.first + raster.columns.count * raster.columns.step) ==
               east.columns.first &&
           east.rows.first == raster.rows.first && east.rows.step == raster.rows.step &&
           east.rows.count >= raster.rows.count;
}

// Reads the values of `east`'s first column at the plan's raster rows
// (they are `east`'s rows too). They fill the plan's column beside the
// raster.
std::string column_beside(GeoRaster& east, const PointPlan& plan, std::vector<double>& values) {
    values.assign(plan.rows.size(), NAN);
    const std::vector<int> first = {0};
    return read_sample_lines(east, plan.rows, first, [&](std::size_t line, const double* value) { values[line] = value[0]; });
}

// Whether every point of the plan is a sample of the raster, and the
// sample its point's value (see samples_are_whole_meters). A raster read
// by windows (through GDAL) gives its samples as elevations only, and
// takes the plain rule.
bool points_are_samples(const GeoRaster& raster, const PointPlan& plan) {
    if (raster.windows != nullptr) return false;
    if (plan.column_beside || !samples_are_whole_meters(raster.type, raster.values)) return false;
    return std::all_of(plan.row_plan.begin(), plan.row_plan.end(), [](const RowPlan& row) { return row.far == 0; }) &&
           std::all_of(plan.column_plan.begin(), plan.column_plan.end(),
                       [](const ColumnPlan& column) { return column.far == 0; });
}

// fill_points where the points are the samples: each read row's points
// copied into the grids.
std::string copy_points(GeoRaster& raster, const PointPlan& plan, const std::function<void(std::size_t)>& rows_done,
                        BlockFailures* failures) {
    // Where each column of points starts in its grid.
    std::vector<std::int32_t*> starts;
    std::vector<std::size_t> indexes;
    for (const ColumnPlan& column : plan.column_plan) {
        starts.push_back(&cell(*column.grid, 0, column.grid_column));
        indexes.push_back(column.index);
    }
    // The points of up to BAND rows are held, then set into the grids a
    // column at a time: each column takes its run of rows at once, a cache
    // line of its profile, where a row at a time would touch a line of
    // every profile for each cell.
    constexpr std::size_t BAND = 16;
    const std::size_t width = plan.columns.size();
    std::vector<std::int32_t> band(BAND * width);
    std::vector<std::size_t> band_rows;  // the grid row of each row held
    std::size_t next = 0, told = 0;
    auto set_band = [&] {
        for (std::size_t c = 0; c < starts.size(); ++c) {
            std::int32_t* const column = starts[c];
            const std::int32_t* from = band.data() + indexes[c];
            for (std::size_t r = 0; r < band_rows.size(); ++r) column[band_rows[r]] = from[r * width];
        }
        band_rows.clear();
        for (; told < next; ++told)
            if (rows_done) rows_done(told + 1);
    };
    auto take_line = [&](std::size_t line, const std::int32_t* points) {
        for (; next < plan.row_plan.size() && plan.row_plan[next].line == line; ++next) {
            std::copy(points, points + width, band.begin() + static_cast<std::ptrdiff_t>(band_rows.size() * width));
            band_rows.push_back(static_cast<std::size_t>(plan.row_plan[next].grid_row));
            if (band_rows.size() == BAND) set_band();
        }
    };
    std::string failed = read_lines<std::int32_t>(raster, plan.rows, plan.columns, take_line, failures);
    set_band();
    return failed;
}

// copy_points into SRTM points in place of grids: `into` holds the points
// of the group's cells, in turn. A row of points is one row of
// each cell's points, set as it is read.
std::string copy_into_points(GeoRaster& raster, const PointPlan& plan, const std::vector<SrtmPoints*>& into,
                             const std::function<void(std::size_t)>& rows_done, BlockFailures* failures) {
    // For each cell, where each place of its rows takes its point from
    // among the columns read, or -1 for a point the raster does not cover
    // (left void). Where every place takes one and they follow one
    // another, as in a raster's own cell, a row is one run of the columns.
    struct Target {
        SrtmPoints* points;
        std::vector<std::ptrdiff_t> from;
        bool run = false;
    };
    std::vector<Target> targets;
    for (SrtmPoints* points : into) targets.push_back({points, std::vector<std::ptrdiff_t>(PROFILE_POINTS, -1)});
    for (const ColumnPlan& column : plan.column_plan)
        targets[column.cell].from[static_cast<std::size_t>(column_profile(column.grid_column))] =
            static_cast<std::ptrdiff_t>(column.index);
    for (Target& target : targets) {
        target.run = target.from[0] >= 0;
        for (std::size_t p = 1; p < target.from.size() && target.run; ++p)
            target.run = target.from[p] == target.from[0] + static_cast<std::ptrdiff_t>(p);
    }
    std::size_t next = 0;
    auto take_line = [&](std::size_t line, const std::int32_t* points) {
        for (; next < plan.row_plan.size() && plan.row_plan[next].line == line; ++next) {
            const auto row = static_cast<std::size_t>(PROFILE_POINTS - 1 - plan.row_plan[next].grid_row);
            // Every point is a tile value: within +/-32767, or the void.
            for (const Target& target : targets) {
                std::int16_t* const into_row = target.points->rows[row];
                if (target.run) {
                    const std::int32_t* const from = points + target.from[0];
                    for (std::size_t p = 0; p < PROFILE_POINTS; ++p) into_row[p] = static_cast<std::int16_t>(from[p]);
                    continue;
                }
                for (std::size_t p = 0; p < PROFILE_POINTS; ++p)
                    if (target.from[p] >= 0) into_row[p] = static_cast<std::int16_t>(points[target.from[p]]);
            }
            if (rows_done) rows_done(next + 1);
        }
    };
    return read_lines<std::int32_t>(raster, plan.rows, plan.columns, take_line, failures);
}

// Fills the plan's points from the raster, and from `beside`: the values
// of the column beside it, if the plan has one. `rows_done` is told how
// many rows of points are filled, as they are filled. Where the points are
// the samples, they are copied (unless `plain_rule` asks for the rule below
// alone, as the tests check the copy against it).
std::string fill_points(GeoRaster& raster, const PointPlan& plan, const std::vector<double>& beside,
                        const std::function<void(std::size_t)>& rows_done, BlockFailures* failures = nullptr,
                        bool plain_rule = false) {
    if (!plain_rule && points_are_samples(raster, plan)) return copy_points(raster, plan, rows_done, failures);
    const std::size_t width = plan.columns.size();
    std::vector<double> previous(width), current(width);
    std::size_t next = 0;
    auto take_line = [&](std::size_t line, const double* values) {
        if (plan.column_beside) {
            std::copy(values, values + (width - 1), current.begin());
            current[width - 1] = beside[line];
            values = current.data();
        }
        for (; next < plan.row_plan.size() && plan.row_plan[next].line + (plan.row_plan[next].far != 0) == line; ++next) {
            const RowPlan& row = plan.row_plan[next];
            // The point row's first raster row, and the one after it.
            const double* first = row.far == 0 ? values : previous.data();
            const double* second = values;
            for (const ColumnPlan& column : plan.column_plan) {
                std::int32_t value;
                if (row.far == 0 && column.far == 0) {
                    const double sample = first[column.index];
                    value = std::isnan(sample) ? TILE_VOID : rounded_meters(sample, 1);
                } else {
                    const std::size_t i = column.index, j = column.far != 0 ? i + 1 : i;
                    const double around[4] = {first[i], first[j], second[i], second[j]};
                    const std::int64_t weights[4] = {row.near * column.near, row.near * column.far,
                                                     row.far * column.near, row.far * column.far};
                    value = point_value(around, weights, 4);
                }
                cell(*column.grid, row.grid_row, column.grid_column) = value;
            }
            if (rows_done) rows_done(next + 1);
        }
        std::copy(values, values + width, previous.begin());
    };
    if (plan.column_beside && width == 1) {
        // No point uses the raster itself, only the column beside it.
        const double none = 0;
        for (std::size_t line = 0; line < plan.rows.size(); ++line) take_line(line, &none);
        return "";
    }
    std::vector<int> own_columns = plan.columns;
    if (plan.column_beside) own_columns.pop_back();
    return read_sample_lines(raster, plan.rows, own_columns, take_line, failures);
}

void fill_void(ElevationGrid& grid) {
    for (auto& profile : grid.profiles) std::fill(profile, profile + PROFILE_POINTS, TILE_VOID);
}

std::string degrees_text(double degrees, char positive, char negative) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g %c", std::fabs(degrees), degrees < 0 ? negative : positive);
    return text;
}

// A Copernicus tile's neighbour: the tile south, east or south-east of
// it, which holds some of the cell's points. It is open if it could be
// opened.
struct Neighbour {
    const char* side = "";  // "south", "east", "south-east"
    int south_step = 0, west_step = 0;
    bool wanted = false;    // it holds points the input does not
    bool usable = false;    // open, and read by the same rules
    std::string what;       // the points it holds: "the east column of 34:35:77:78.elv is void: "
    std::string place;      // where it was found
    GeoRaster raster;
};

// Called when the neighbour cannot give its points. Adds a warning that
// says why they are void.
void neighbour_failed(Neighbour& neighbour, const std::string& failed, std::vector<std::string>& warnings) {
    neighbour.usable = false;
    warnings.push_back(neighbour.what + "its " + neighbour.side + " neighbour \"" + neighbour.place + "\" cannot be read: " + failed);
}

// Gives "neither "a" nor "b"" or "none of "a", "b" and "c"", and so on.
std::string places_text(const std::vector<std::string>& places) {
    if (places.size() == 1) return "not \"" + places[0] + "\"";
    if (places.size() == 2) return "neither \"" + places[0] + "\" nor \"" + places[1] + "\"";
    std::string text = "none of ";
    for (std::size_t i = 0; i < places.size(); ++i)
        text += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + ("\"" + places[i] + "\"");
    return text;
}

// Finds and opens the neighbour. It goes through the same reader as an
// input, so it may be in a zip or tar archive of its own. It is opened
// only if it is a regular file, and never waited for
// (input/elevation_input.h). If this fails, a warning says why its points
// are void.
void open_neighbour(Neighbour& neighbour, const std::string& path, const std::string& name, const TileCell& cell,
                    std::vector<std::string>& warnings) {
    TileCell beside{cell.south + neighbour.south_step, cell.west + neighbour.west_step};
    if (beside.west == 180) beside.west = -180;
    const std::vector<std::string> places = neighbour_places(path, name, copernicus_name(name, beside));
    struct stat status {};
    for (const std::string& place : places)
        if (stat(place.c_str(), &status) == 0) {
            neighbour.place = place;
            break;
        }
    if (neighbour.place.empty()) {
        warnings.push_back(neighbour.what + "its " + neighbour.side + " neighbour is not beside it (" + places_text(places) + ")");
        return;
    }
    ElevationInput input;
    std::string failed = open_elevation_input(neighbour.place, input, OpenRule{true});
    if (failed.empty() && !input.passed_over.empty()) failed = input.passed_over;
    if (failed.empty() && input.kind != ElevationKind::geotiff) failed = "not a GeoTIFF";
    if (failed.empty()) failed = open_geo_raster(neighbour.place, input.raster, neighbour.raster);
    if (failed.empty()) failed = spacing_refusal(neighbour.raster.geometry, covered_cells(neighbour.raster.geometry));
    neighbour.usable = failed.empty();
    if (!neighbour.usable) neighbour_failed(neighbour, failed, warnings);
}

const char NOT_ITS_POINTS[] = "it does not hold those points";

// The blocks (block rows or block columns) that hold the raster rows or
// columns around `positions` on `axis`. Each is listed once, in ascending
// order.
std::vector<std::int64_t> blocks_around(const RasterAxis& axis, const std::vector<std::int64_t>& positions, int block) {
    std::vector<std::int64_t> blocks;
    AxisSample sample;
    for (const std::int64_t position : positions) {
        if (!axis_sample(axis, position, sample)) continue;
        blocks.push_back(sample.first / block);
        if (sample.far != 0) blocks.push_back((sample.first + 1) / block);
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    return blocks;
}

// Whether the file holds any of the blocks at `block_rows` x
// `block_columns`. These are a cell's blocks: those holding the samples
// around its own points (rows and columns 0 to 1199). The search stops at
// the first block the file holds, and looks at each block at most once.
bool holds_any(const GeoRaster& raster, const std::vector<std::int64_t>& block_rows,
               const std::vector<std::int64_t>& block_columns) {
    if (raster.file == nullptr) return true;  // read by windows: no block is left out
    TIFF* tiff = raster.file->tiff;
    for (const std::int64_t block_row : block_rows)
        for (const std::int64_t block_column : block_columns) {
            const auto x = static_cast<std::uint32_t>(block_column * raster.block_width);
            const auto y = static_cast<std::uint32_t>(block_row * raster.block_height);
            const std::uint32_t block = raster.tiled ? TIFFComputeTile(tiff, x, y, 0, 0) : TIFFComputeStrip(tiff, y, 0);
            if (!block_missing(tiff, block)) return true;
        }
    return false;
}

// The cells of `covered` for which the file holds at least one block. If
// the file leaves out every block of a cell (a sparse file, with no bytes
// for them), the cell holds nothing the file stored, and gets no tile.
// A cell's block rows depend only on its row of cells, and its block
// columns only on its column of cells, so each is found once. In a raster
// of strips, a whole row of cells has the same blocks. So the search
// looks at each block of the file at most once for each cell it feeds:
// four times at most, unless a block is wider than a cell.
std::vector<TileCell> cells_with_data(const GeoRaster& raster, const std::vector<TileCell>& covered) {
    std::vector<std::int64_t> positions(TILE_CELLS);
    std::vector<std::vector<std::int64_t>> by_west(360);
    std::vector<char> known(360, 0);
    std::vector<std::int64_t> block_rows;
    std::vector<TileCell> cells;
    for (std::size_t k = 0; k < covered.size(); ++k) {
        const TileCell& cell = covered[k];
        const bool new_row = k == 0 || cell.south != covered[k - 1].south;
        if (!new_row && !raster.tiled) {
            if (!cells.empty() && cells.back().south == cell.south) cells.push_back(cell);
            continue;
        }
        if (new_row) {
            for (std::size_t point = 0; point < positions.size(); ++point)
                positions[point] = row_latitude(cell, static_cast<int>(point));
            block_rows = blocks_around(raster.geometry.rows, positions, raster.block_height);
        }
        const auto column = static_cast<std::size_t>(cell.west + 180);
        if (!known[column]) {
            for (std::size_t point = 0; point < positions.size(); ++point)
                positions[point] = longitude_on(raster.geometry.columns, column_longitude(cell, static_cast<int>(point)));
            by_west[column] = blocks_around(raster.geometry.columns, positions, raster.block_width);
            known[column] = 1;
        }
        if (holds_any(raster, block_rows, by_west[column])) cells.push_back(cell);
    }
    return cells;
}

}  // namespace

std::string open_geotiff_conversion(const std::string& path, const RasterBytes& bytes, GeoTiffConversion& conversion,
                                    const CellChoice& choice) {
    conversion = GeoTiffConversion{};
    conversion.path = path;
    conversion.choice = choice;
    GeoRaster& raster = conversion.raster;
    if (std::string refused = open_geo_raster(path, bytes, raster); !refused.empty()) return refused;
    return plan_conversion(bytes.name.empty() ? common::last_part(path) : bytes.name, conversion);
}

std::string plan_conversion(const std::string& name, GeoTiffConversion& conversion) {
    GeoRaster& raster = conversion.raster;
    if (std::string refused = row_refusal(raster); !refused.empty()) return refused;
    std::vector<std::string>& warnings = conversion.warnings;
    // No elevation product uses 8-bit samples, but masks and counts of
    // scenes do. An 8-bit raster that no product's naming rule names
    // (companion_names.h) is still converted, with a warning.
    if ((raster.type == SampleType::uint8 || raster.type == SampleType::int8))
        warnings.push_back("a raster of 8-bit samples, as masks and counts of scenes are, not elevation products: its "
                       "values are taken as elevations");
    const std::vector<TileCell> whole = covered_cells(raster.geometry);
    const std::vector<TileCell> touched = conversion.choice.partial ? touched_cells(raster.geometry) : whole;
    // A cell by its place in the earth's 180 x 360 cells.
    auto place = [](const TileCell& cell) { return static_cast<std::size_t>((cell.south + 90) * 360 + cell.west + 180); };
    std::vector<char> wholly(180 * 360, 0), in_part(180 * 360, 0);
    for (const TileCell& cell : whole) wholly[place(cell)] = 1;
    std::vector<TileCell> covered;
    for (const TileCell& cell : touched) {
        if (!conversion.choice.holds(cell)) continue;
        covered.push_back(cell);
        in_part[place(cell)] = wholly[place(cell)] == 0;
    }
    if (covered.empty() && !touched.empty() && conversion.choice.limited) return "";
    if (covered.empty()) {
        const RasterExtent extent = sample_extent(raster.geometry);
        return "a raster that covers no whole 1-degree cell: its samples span " +
                         degrees_text(extent.south, 'N', 'S') + " to " + degrees_text(extent.north, 'N', 'S') + " and " +
                         degrees_text(extent.west, 'E', 'W') + " to " + degrees_text(extent.east, 'E', 'W');
    }
    if (std::string refused = spacing_refusal(raster.geometry, covered); !refused.empty()) {
        if (!conversion.coarser_converted) return refused;
        char text[160];
        std::snprintf(text, sizeof text, "its samples are %.9g x %.9g arc-seconds apart, coarser than the tile's "
                                         "points: the points between them are their bilinear means",
                      static_cast<double>(std::abs(raster.geometry.columns.step)) / UNITS_PER_SECOND,
                      static_cast<double>(std::abs(raster.geometry.rows.step)) / UNITS_PER_SECOND);
        conversion.warnings.push_back(text);
    }
    // A cell of which the file holds nothing gets no tile. So there are at
    // most as many tiles as cells with data, however wide the raster says
    // it is.
    conversion.cells = cells_with_data(raster, covered);
    const std::vector<TileCell>& cells = conversion.cells;
    for (const TileCell& cell : cells) conversion.partial.push_back(in_part[place(cell)]);
    if (cells.empty()) {
        return "a raster that holds no data: the file leaves out every block of its " +
                         std::to_string(covered.size()) + (covered.size() == 1 ? " cell" : " cells") +
                         " (a sparse file); no tile is written";
    }
    if (cells.size() < covered.size()) {
        const std::size_t none = covered.size() - cells.size();
        warnings.push_back(std::to_string(none) + " of the raster's " + std::to_string(covered.size()) + " cells " +
                       (none == 1 ? "holds" : "hold") +
                       " no data (the file leaves out every block of them): no tile is written for " +
                       (none == 1 ? "it" : "them"));
    }
    conversion.name = name;
    conversion.copernicus = covered.size() == 1 && !conversion.partial[0] &&
                            !copernicus_name(conversion.name, cells[0]).empty();

    // The cells of one group lie side by side in a single row of cells.
    for (std::size_t start = 0; start < cells.size();) {
        std::size_t end = start + 1;
        while (end < cells.size() && end - start < CELLS_AT_ONCE && cells[end].south == cells[start].south) ++end;
        conversion.groups.push_back({start, end});
        start = end;
    }
    return "";
}


GroupRead read_cell_group(GeoTiffConversion& conversion, std::size_t group, const ProgressHook& progress_sink) {
    GroupRead read;
    const std::size_t start = conversion.groups[group].start, end = conversion.groups[group].end;
    const std::vector<TileCell>& cells = conversion.cells;
    std::vector<GridPointer>& grids = conversion.grids;
    GeoRaster& raster = conversion.raster;
    const std::string& path = conversion.path;
    const std::string& name = conversion.name;
    const bool copernicus = conversion.copernicus;
    std::vector<std::string>& warnings = read.warnings;

    // The rows and columns of the cells' points. Also the tile's own
    // points (rows and columns 0 to 1199) that lie beyond the raster: a
    // cell's south row, its east column, and, when the raster's columns
    // are wider than the tile's, the points between its last column and
    // the east edge. The grid's north row and west column are filled where
    // the raster covers them. They are for the picture only, not part of
    // the tile.
    std::vector<PointRow> rows, missing_rows;
    std::vector<PointColumn> columns;
    std::vector<std::size_t> missing_columns(end - start);
    std::size_t uncovered_columns = 0;  // of the first cell's grid, its west column too
    AxisSample unused;
    for (int row = 0; row < PROFILE_POINTS; ++row) {
        rows.push_back({row, row_latitude(cells[start], row)});
        if (row < TILE_CELLS && !axis_sample(raster.geometry.rows, rows.back().latitude, unused))
            missing_rows.push_back(rows.back());
    }
    for (std::size_t k = start; k < end; ++k) {
        for (int column = 0; column < PROFILE_POINTS; ++column) {
            columns.push_back({nullptr, k - start, column, column_longitude(cells[k], column)});
            if (axis_sample(raster.geometry.columns, longitude_on(raster.geometry.columns, columns.back().longitude),
                            unused))
                continue;
            if (column < TILE_CELLS) ++missing_columns[k - start];
            if (k == start) ++uncovered_columns;
        }
    }

    // For a Copernicus tile, its neighbours give those points.
    Neighbour south, east, south_east;
    south.side = "south", south.south_step = -1;
    east.side = "east", east.west_step = 1;
    south_east.side = "south-east", south_east.south_step = -1, south_east.west_step = 1;
    if (copernicus) {
        const std::string tile = tile_file_name(cell_bounds(cells[start]));
        const std::size_t east_count = missing_columns[0];
        south.what = "the south row of " + tile + " is void: ";
        east.what = (east_count == 1 ? "the east column of " + tile + " is"
                                     : "the " + std::to_string(east_count) + " east columns of " + tile + " are") +
                    " void: ";
        south_east.what = "the south-east corner of " + tile + " is void: ";
        // No tile lies beyond the south pole. The south row of the tile
        // from 90 S to 89 S is the pole itself, which no tile holds.
        const bool at_the_pole = cells[start].south == -90;
        south.wanted = !missing_rows.empty() && !at_the_pole;
        east.wanted = east_count > 0;
        south_east.wanted = south.wanted && east.wanted;
        if (!missing_rows.empty() && at_the_pole)
            warnings.push_back(south.what + "it lies on the south pole, and no tile lies south of it");
        for (Neighbour* neighbour : {&south, &east, &south_east})
            if (neighbour->wanted) open_neighbour(*neighbour, path, name, cells[start], warnings);
    }

    // The raster's points, together with the east neighbour's first
    // column beside it.
    bool beside = east.usable && continues_east(raster.geometry, east.raster.geometry);
    if (east.usable && !beside) neighbour_failed(east, NOT_ITS_POINTS, warnings);
    PointPlan plan = plan_points(raster.geometry, beside, rows, columns);
    std::vector<double> beside_values;
    if (beside) {
        if (std::string failed = column_beside(east.raster, plan, beside_values); !failed.empty()) {
            neighbour_failed(east, failed, warnings);
            plan = plan_points(raster.geometry, false, rows, columns);
        }
    }
    east.raster.file.reset();  // and libtiff's buffers with it
    // Where the tiles want no grid and the points are the samples, the
    // group is read into points, as an SRTM tile is: half the grid's
    // memory, each row of points copied whole, and the rows as the tile
    // writer takes them.
    const bool into_points = conversion.points_for_tiles && !copernicus && !conversion.plain_rule &&
                             points_are_samples(raster, plan);
    if (into_points) {
        while (conversion.points.size() < end - start) {
            conversion.points.push_back(make_srtm_points());
            if (conversion.points.back() == nullptr) {
                conversion.points.pop_back();
                read.refused = std::strerror(ENOMEM);
                return read;
            }
        }
        for (std::size_t k = start; k < end; ++k)
            for (auto& points_row : conversion.points[k - start]->rows)
                std::fill(points_row, points_row + PROFILE_POINTS, static_cast<std::int16_t>(TILE_VOID));
    } else {
        // The grids are made when a group first needs them (a run that
        // reads into points makes none).
        while (grids.size() < end - start) {
            grids.push_back(make_grid());
            if (grids.back() == nullptr) {
                grids.pop_back();
                read.refused = std::strerror(ENOMEM);
                return read;
            }
        }
        for (std::size_t k = start; k < end; ++k) fill_void(*grids[k - start]);
        for (PointColumn& column : columns) column.grid = grids[column.cell].get();
        for (ColumnPlan& column : plan.column_plan) column.grid = grids[column.cell].get();
    }
    int shown = PROFILE_POINTS - 1;
    const std::size_t total = plan.row_plan.size();
    auto progress = [&](std::size_t done) {
        const int left = static_cast<int>((PROFILE_POINTS - 1) - done * (PROFILE_POINTS - 1) / total);
        while (shown > left) {
            --shown;
            if (progress_sink) progress_sink(shown);
        }
    };
    // A block that cannot be decoded costs only the cells whose own points
    // it feeds. A strip feeds every cell of the group.
    BlockFailures failures;
    if (into_points) {
        std::vector<SrtmPoints*> into;
        for (std::size_t k = start; k < end; ++k) into.push_back(conversion.points[k - start].get());
        read.refused = copy_into_points(raster, plan, into, progress, &failures);
    } else {
        read.refused = fill_points(raster, plan, beside_values, progress, &failures, conversion.plain_rule);
    }
    if (!read.refused.empty())
        return read;
    std::vector<std::size_t> cell_failed(end - start, 0);  // the first failure that costs the cell
    if (!failures.texts.empty())
        for (const ColumnPlan& column : plan.column_plan) {
            // The column beside the raster (the east neighbour's) is not
            // among the columns read, so it has no failure.
            auto cost = [&](std::size_t c) { return c < failures.columns.size() ? failures.columns[c] : 0; };
            const std::size_t i = column.index, j = column.far != 0 ? i + 1 : i;
            const std::size_t failure = cost(i) != 0 ? cost(i) : cost(j);
            if (column.grid_column >= TILE_CELLS || failure == 0) continue;
            for (std::size_t k = start; k < end; ++k)
                if (column.cell == k - start && (cell_failed[k - start] == 0 || failure < cell_failed[k - start]))
                    cell_failed[k - start] = failure;
        }

    if (copernicus && south.wanted) {
        // The south row comes from the south neighbour's first row, with
        // the south-east neighbour's first sample beside it. If the south
        // neighbour cannot be used, it comes from that sample alone.
        ElevationGrid& grid = *grids[0];
        Neighbour* from = south.usable ? &south : south_east.usable ? &south_east : nullptr;
        beside = from == &south && south_east.usable &&
                 continues_east(south.raster.geometry, south_east.raster.geometry);
        if (from == &south && south_east.usable && !beside) neighbour_failed(south_east, NOT_ITS_POINTS, warnings);
        if (from != nullptr) {
            PointPlan south_plan = plan_points(from->raster.geometry, beside, missing_rows, columns);
            std::string failed;
            if (south_plan.row_plan.size() < missing_rows.size() ||
                south_plan.column_plan.empty() ||
                (from == &south && south_plan.column_plan.size() + uncovered_columns < columns.size()))
                failed = NOT_ITS_POINTS;
            std::vector<double> values;
            if (failed.empty() && beside) {
                if (std::string beside_failed = column_beside(south_east.raster, south_plan, values);
                    !beside_failed.empty()) {
                    neighbour_failed(south_east, beside_failed, warnings);
                    south_plan = plan_points(from->raster.geometry, false, missing_rows, columns);
                }
                south_east.raster.file.reset();
            }
            if (failed.empty()) failed = fill_points(from->raster, south_plan, values, nullptr, nullptr, conversion.plain_rule);
            if (!failed.empty()) {
                for (const PointRow& row : missing_rows)
                    for (int column = 0; column < PROFILE_POINTS; ++column)
                        demtile::cell(grid, row.grid_row, column) = TILE_VOID;
                neighbour_failed(*from, failed, warnings);
            }
        }
    }
    if (!copernicus) {
        // Any other raster that stops short of a cell's south row or
        // east column leaves them void. A cell that failed is not written,
        // so nothing is said of its points.
        for (std::size_t k = start; k < end; ++k) {
            if (cell_failed[k - start] != 0) continue;
            const std::string tile = tile_file_name(cell_bounds(cells[k]));
            if (conversion.partial[k]) {
                const std::size_t rows_in = TILE_CELLS - missing_rows.size();
                const std::size_t columns_in = TILE_CELLS - missing_columns[k - start];
                warnings.push_back(written_in_part(cells[k], TILE_CELLS * TILE_CELLS - rows_in * columns_in));
                continue;
            }
            if (!missing_rows.empty())
                warnings.push_back("the south row of " + tile + " is void: the raster ends short of " +
                               degrees_text(cells[k].south, 'N', 'S'));
            if (missing_columns[k - start] == 1)
                warnings.push_back("the east column of " + tile + " is void: the raster ends short of " +
                               degrees_text(cells[k].west + 1, 'E', 'W'));
            else if (missing_columns[k - start] > 1)
                warnings.push_back("the " + std::to_string(missing_columns[k - start]) + " east columns of " + tile +
                               " are void: the raster ends short of " + degrees_text(cells[k].west + 1, 'E', 'W'));
        }
    }
    for (std::size_t k = start; k < end; ++k) {
        CellRead& out = read.cells.emplace_back();
        out.bounds = cell_bounds(cells[k]);
        if (into_points) out.points = conversion.points[k - start].get();
        else out.grid = grids[k - start].get();
        if (cell_failed[k - start] != 0) out.failed = failures.texts[cell_failed[k - start] - 1];
    }
    return read;
}

}  // namespace demtile
