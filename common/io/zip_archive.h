// A zip file read with minizip over a descriptor of a regular file: its
// entries, each read forward, its checksum checked at its end, an
// encrypted entry or one of a method other than stored and deflated
// refused by what it is, in the program's words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip_file.h"

namespace common {

struct ZipEntryInfo {
    std::string name;
    std::string shown;  // the name as messages show it: its controls escaped, cut where the program says
    std::uint64_t size = 0;  // as the directory declares it
    std::uint32_t crc = 0;
    unsigned long method = 0;
    unsigned long flags = 0;
    unz64_file_pos position{};
};

// What an entry is that is not read: encrypted (bit 0 of its flags, or
// method 99, AES), or of a method other than stored and deflated.
enum class EntryRefusal { encrypted, method };
// How a program words the refusal of `entry`.
using EntryRefusalWords = std::string (*)(const ZipEntryInfo& entry, EntryRefusal refusal);

struct ZipArchive {
    const char* program = "";  // the program's name, as the messages say what it reads
    EntryRefusalWords refusal_words = nullptr;
    ZipFile file;
    unzFile zip = nullptr;
    std::vector<ZipEntryInfo> entries;  // in the directory's order
    bool too_many_entries = false;      // the directory holds more than open_zip reads
    // The entry being read.
    bool entry_open = false;
    ZipEntryInfo entry;  // a copy of the directory's record
    std::uint64_t taken = 0;  // the bytes read so far
    std::string failure;  // why the entry could not be read to its end

    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();
};

// Opens the zip on `descriptor` (a regular file's, which stays the
// caller's) and reads its directory, of at most `entries_at_most` entries;
// "" or why it cannot be read (`too_many_entries` where that is why).
std::string open_zip(ZipArchive& archive, int descriptor, std::uint64_t size, std::size_t entries_at_most);

// The directory's record of the entry minizip stands at, its name shown
// within `shown_at_most` bytes: UNZ_OK, or minizip's status.
int current_entry_info(unzFile zip, ZipEntryInfo& entry, std::size_t shown_at_most);

// Opens an entry for reading, where it is one that is read (its refusal
// in the program's words otherwise); "" or why it cannot be read.
std::string open_entry(ZipArchive& archive, const ZipEntryInfo& entry);

// Whether the open entry's own header names it as the directory does:
// "" or why not (the zip is damaged, or its header cannot be read).
std::string check_local_name(ZipArchive& archive);

// Reads at most `room` bytes of the open entry; 0 at its end or on a
// failure, which `archive.failure` then tells (a damaged entry, one that
// does not match its checksum, a read error). The checksum is minizip's,
// computed once as the bytes come; an entry that ends short of the size
// its directory declares, where minizip checks none, is read a second
// time for it.
std::size_t read_entry(ZipArchive& archive, unsigned char* into, std::size_t room);

// The whole of an entry, at most `limit` bytes; "" or why it cannot be
// read (one that holds more says so).
std::string read_whole_entry(ZipArchive& archive, const ZipEntryInfo& entry, std::size_t limit, std::string& bytes);

void close_entry(ZipArchive& archive);

}  // namespace common
