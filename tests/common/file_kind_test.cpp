// A file's kind by its first bytes: every mark, where it must stand, and
// the bytes that look like one and are none.
#include "file_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using common::FileKind;

FileKind kind_of(const std::string& head) {
    return common::file_kind(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

std::string tar_head(const std::string& first) {
    std::string head = first + std::string(512 - first.size(), '\0');
    head.replace(257, 6, std::string("ustar\0", 6));
    return head;
}

TEST(FileKind, EachMark) {
    const struct {
        std::string head;
        FileKind kind;
    } cases[] = {
        {"\x1f\x8b\x08", FileKind::gzip},
        {"PK\3\4rest", FileKind::zip},
        {std::string("PK\3\4", 4), FileKind::zip},
        {std::string("PK\5\6", 4) + std::string(18, '\0'), FileKind::empty_zip},
        {std::string("II*\0", 4), FileKind::tiff},
        {std::string("MM\0*", 4), FileKind::tiff},
        {std::string("II+\0", 4), FileKind::bigtiff},
        {std::string("MM\0+", 4), FileKind::bigtiff},
        {"\x89PNG\r\n\x1a\n", FileKind::png},
        {"%PDF-1.7", FileKind::pdf},
        {std::string("\0\0\x27\x0a\0\0", 6), FileKind::shapefile},
        {"BZh91AY", FileKind::bzip2},
        {"BZh91AY&SY", FileKind::bzip2},
        {std::string("\xfd" "7zXZ\0", 6), FileKind::xz},
        {"\x28\xb5\x2f\xfd", FileKind::zstd},
        {"7z\xbc\xaf\x27\x1c", FileKind::seven_zip},
        {tar_head("DEM/N34W078.tif"), FileKind::tar},
        {std::string(257, 'x') + "ustar", FileKind::tar},
        {"\xff\xfeU\0S\0", FileKind::utf16},
        {"\xfe\xff\0U\0S", FileKind::utf16},
        {"<!DOCTYPE html>\n<html>", FileKind::html},
        {" \t\r\n<HTML><body>", FileKind::html},
        {"\xef\xbb\xbf<head>", FileKind::html},
        {"\xef\xbb\xbf\r\n  <HTML><head>", FileKind::html},
        {"<html lang=\"en\">", FileKind::html},
        {"\v\f<body>Not Found</body>", FileKind::html},
        {"<?xml version=\"1.0\"?>\n<kml>", FileKind::xml},
        {"<?xml", FileKind::xml},
        {"<?xml version=\"1.0\"?><Error>", FileKind::xml},
        {"<?xml version=\"1.0\"?>\n<VRTDataset rasterXSize=\"1\">", FileKind::vrt},
        {"<VRTDataset>", FileKind::vrt},
        {"<?xml version=\"1.0\"?><PAMDataset>", FileKind::gdal_side},
        {"<PAMDataset>", FileKind::gdal_side},
    };
    for (const auto& [head, kind] : cases) EXPECT_EQ(kind_of(head), kind) << head;
}

// Bytes short of a mark, or a mark elsewhere than where it must stand,
// tell nothing: a DEM's text, a Gazetteer header, an SRTM tile's samples.
TEST(FileKind, NoMark) {
    const std::string cases[] = {
        "",
        "\x1f",
        "PK\3",
        "BZh0",
        "BZh",
        "     1     1  1201     1",
        "USPS\tGEOID\tANSICODE\tNAME\tINTPTLAT\tINTPTLONG\n",
        std::string("\x01\x2c\x01\x2d", 4),
        // An SRTM tile's first points: voids, the Dead Sea, Everest.
        std::string("\x80\x00\x80\x00\xfe\x52\x22\x90", 8),
        "x<html>",
        std::string(256, ' ') + "ustar",
    };
    for (const std::string& head : cases) EXPECT_EQ(kind_of(head), FileKind::none) << head;
}

// The one wording of each kind, which both programs' messages use: every
// kind but none has one, and each is its own.
TEST(FileKind, KindNames) {
    EXPECT_STREQ(common::kind_name(FileKind::none), "");
    EXPECT_STREQ(common::kind_name(FileKind::png), "a PNG image");
    EXPECT_STREQ(common::kind_name(FileKind::pdf), "a PDF document");
    EXPECT_STREQ(common::kind_name(FileKind::shapefile), "a shapefile's shapes (.shp) or index (.shx)");
    EXPECT_STREQ(common::kind_name(FileKind::html),
                 "an HTML page, such as a web server's error page saved in place of a download");
    std::vector<std::string> names;
    for (const FileKind kind : {FileKind::gzip, FileKind::zip, FileKind::empty_zip, FileKind::tiff, FileKind::bigtiff,
                                FileKind::png, FileKind::pdf, FileKind::shapefile, FileKind::bzip2, FileKind::xz,
                                FileKind::zstd, FileKind::seven_zip, FileKind::tar, FileKind::utf16, FileKind::html,
                                FileKind::xml, FileKind::vrt, FileKind::gdal_side}) {
        const std::string name = common::kind_name(kind);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        names.push_back(name);
    }
}

}  // namespace
