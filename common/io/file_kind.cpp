#include "file_kind.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace common {

FileKind file_kind(const unsigned char* head, std::size_t size) {
    auto starts = [&](const char* mark, std::size_t length, std::size_t at = 0) {
        return size >= at + length && std::memcmp(head + at, mark, length) == 0;
    };
    if (starts("\x1f\x8b", 2)) return FileKind::gzip;
    if (starts("PK\3\4", 4)) return FileKind::zip;
    if (starts("PK\5\6", 4)) return FileKind::empty_zip;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return FileKind::tiff;
    if (starts("II+\0", 4) || starts("MM\0+", 4)) return FileKind::bigtiff;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return FileKind::png;
    if (starts("%PDF", 4)) return FileKind::pdf;
    if (starts("\0\0\x27\x0a", 4)) return FileKind::shapefile;
    if (starts("BZh", 3) && size > 3 && head[3] >= '1' && head[3] <= '9') return FileKind::bzip2;
    if (starts("\xfd" "7zXZ\0", 6)) return FileKind::xz;
    if (starts("\x28\xb5\x2f\xfd", 4)) return FileKind::zstd;
    if (starts("7z\xbc\xaf\x27\x1c", 6)) return FileKind::seven_zip;
    if (starts("ustar", 5, 257)) return FileKind::tar;
    if (starts("\xff\xfe", 2) || starts("\xfe\xff", 2)) return FileKind::utf16;
    // Markup, after a byte order mark and white space.
    std::size_t at = starts("\xef\xbb\xbf", 3) ? 3 : 0;
    while (at < size && (head[at] == ' ' || (head[at] >= '\t' && head[at] <= '\r'))) ++at;
    auto opens_with = [&](const char* tag) {
        const std::size_t length = std::strlen(tag);
        return size - at >= length && strncasecmp(reinterpret_cast<const char*>(head + at), tag, length) == 0;
    };
    if (opens_with("<!doctype html") || opens_with("<html") || opens_with("<head") || opens_with("<body"))
        return FileKind::html;
    if (opens_with("<?xml")) {
        const std::size_t end = std::min(size, KIND_HEAD_BYTES);
        const void* close = at < end ? std::memchr(head + at, '>', end - at) : nullptr;
        if (close != nullptr) {
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(close) - head) + 1;
            while (at < size && (head[at] == ' ' || (head[at] >= '\t' && head[at] <= '\r'))) ++at;
        }
        if (opens_with("<VRTDataset")) return FileKind::vrt;
        if (opens_with("<PAMDataset")) return FileKind::gdal_side;
        return FileKind::xml;
    }
    if (opens_with("<VRTDataset")) return FileKind::vrt;
    if (opens_with("<PAMDataset")) return FileKind::gdal_side;
    return FileKind::none;
}

const char* kind_name(FileKind kind) {
    switch (kind) {
    case FileKind::none: break;
    case FileKind::gzip: return "a gzip file";
    case FileKind::zip: return "a zip file";
    case FileKind::empty_zip: return "an empty zip file";
    case FileKind::tiff: return "a TIFF image";
    case FileKind::bigtiff: return "a BigTIFF image";
    case FileKind::png: return "a PNG image";
    case FileKind::pdf: return "a PDF document";
    case FileKind::shapefile: return "a shapefile's shapes (.shp) or index (.shx)";
    case FileKind::bzip2: return "a bzip2-compressed file";
    case FileKind::xz: return "an xz-compressed file";
    case FileKind::zstd: return "a zstd-compressed file";
    case FileKind::seven_zip: return "a 7-Zip archive";
    case FileKind::tar: return "a tar archive";
    case FileKind::utf16: return "a UTF-16 text file (by its byte order mark)";
    case FileKind::html: return "an HTML page, such as a web server's error page saved in place of a download";
    case FileKind::xml: return "an XML document";
    case FileKind::vrt: return "a GDAL virtual raster (VRT)";
    case FileKind::gdal_side: return "GDAL's side file of a raster's statistics and metadata (.aux.xml)";
    }
    return "";
}

}  // namespace common
