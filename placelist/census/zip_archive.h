// A zip file read with minizip over a descriptor of a regular file: its
// entries, each read forward, its checksum checked at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip_file.h"

namespace placelist {

struct ZipEntryInfo {
    std::string name;
    std::string shown;  // the name as messages show it: its controls escaped, at most 256 bytes
    std::uint64_t size = 0;  // as the directory declares it
    std::uint32_t crc = 0;
    unsigned long method = 0;
    unsigned long flags = 0;
    unz64_file_pos position{};
};

struct ZipArchive {
    ZipFile file;
    unzFile zip = nullptr;
    std::vector<ZipEntryInfo> entries;  // in the directory's order
    // The entry being read.
    bool entry_open = false;
    const ZipEntryInfo* entry = nullptr;
    std::uint32_t crc = 0;  // of the bytes read so far
    std::string failure;    // why the entry could not be read to its end

    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();
};

// Opens the zip on `descriptor` (a regular file's, which stays the
// caller's) and reads its directory; "" or why it cannot be read.
std::string open_zip(ZipArchive& archive, int descriptor, std::uint64_t size);

// Opens an entry for reading; "" or why it cannot be read.
std::string open_entry(ZipArchive& archive, const ZipEntryInfo& entry);

// Reads at most `room` bytes of the open entry; 0 at its end or on a
// failure, which `archive.failure` then tells (a damaged entry, one that
// does not match its checksum, a read error).
std::size_t read_entry(ZipArchive& archive, unsigned char* into, std::size_t room);

// The whole of an entry, at most `limit` bytes; "" or why it cannot be
// read (one that holds more says so).
std::string read_whole_entry(ZipArchive& archive, const ZipEntryInfo& entry, std::size_t limit, std::string& bytes);

void close_entry(ZipArchive& archive);

}  // namespace placelist
