// A zip entry read to its end: its bytes, and its checksum checked once,
// whatever size its directory declares (the declared size bounds what is
// read; an entry that ends short of it is checked as well).
#include "zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "compressed_fixture.h"

namespace {

std::string refusal(const common::ZipEntryInfo&, common::EntryRefusal) { return "refused"; }

struct EntryRead {
    std::string failure;
    std::string bytes;
};

// Writes `zip` to a file and reads its one entry to its end.
EntryRead read_only_entry(const std::string& zip) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zip_archive_test_" + std::to_string(getpid()) + ".zip");
    std::ofstream(path, std::ios::binary) << zip;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EntryRead read;
    {
        common::ZipArchive archive;
        archive.program = "test";
        archive.refusal_words = refusal;
        read.failure = common::open_zip(archive, descriptor, zip.size(), 10);
        if (read.failure.empty()) read.failure = common::open_entry(archive, archive.entries.at(0));
        unsigned char buffer[4096];
        for (std::size_t got; read.failure.empty() && (got = common::read_entry(archive, buffer, sizeof buffer)) > 0;)
            read.bytes.append(reinterpret_cast<const char*>(buffer), got);
        if (read.failure.empty()) read.failure = archive.failure;
    }
    close(descriptor);
    std::filesystem::remove(path);
    return read;
}

// Sets a 4-byte field (little-endian) of the only entry, in its local
// header and in the directory's record, at the given offsets into each.
void set_field(std::string& zip, std::size_t local_field, std::size_t directory_field, std::uint32_t value) {
    const std::size_t directory = zip.rfind(std::string("PK\1\2", 4));
    for (std::size_t at : {local_field, directory + directory_field})
        for (int i = 0; i < 4; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t field(const std::string& zip, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(zip[at + static_cast<std::size_t>(i)]);
    return value;
}

TEST(ZipArchive, ChecksumCheckedOnceWhateverTheDeclaredSize) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + '\n';
    const std::string damaged = "the zip's entry \"t.txt\" does not match its checksum: the zip is damaged";
    // Offsets in the local header and in the directory's record.
    constexpr std::size_t LOCAL_CRC = 14, LOCAL_SIZE = 22, DIRECTORY_CRC = 16, DIRECTORY_SIZE = 24;
    struct Case {
        const char* what;
        std::uint32_t crc_flip;        // xored into the checksum
        std::int64_t size_change;      // added to the declared uncompressed size
        std::string failure;
        std::size_t bytes;             // read before the end
    };
    const Case cases[] = {
        {"intact", 0, 0, "", text.size()},
        {"checksum damaged", 0x55, 0, damaged, text.size()},
        {"declared larger, checksum intact", 0, 4096, "", text.size()},
        {"declared larger, checksum damaged", 0x55, 4096, damaged, text.size()},
        {"declared 4 GiB less 16 bytes", 0, 0xfffffff0LL - static_cast<std::int64_t>(text.size()), "", text.size()},
        {"declared smaller", 0, -100, damaged, text.size() - 100},
    };
    for (const bool deflated : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (deflated ? ", deflated" : ", stored"));
            std::string zip = fixtures::make_zip({{"t.txt", text, deflated}});
            set_field(zip, LOCAL_CRC, DIRECTORY_CRC, field(zip, LOCAL_CRC) ^ c.crc_flip);
            set_field(zip, LOCAL_SIZE, DIRECTORY_SIZE, static_cast<std::uint32_t>(field(zip, LOCAL_SIZE) + c.size_change));
            const EntryRead read = read_only_entry(zip);
            EXPECT_EQ(read.failure, c.failure);
            EXPECT_EQ(read.bytes.size(), c.bytes);
            EXPECT_TRUE(text.compare(0, read.bytes.size(), read.bytes) == 0);
        }
    }
}

}  // namespace
