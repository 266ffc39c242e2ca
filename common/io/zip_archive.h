// A zip file read with minizip from the descriptor of a regular file.
// Each entry is read forward and its checksum is checked at its end.
// Encrypted entries, and entries neither stored nor deflated, are refused
// in the program's own words.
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

// Why an entry is not read: it is encrypted (bit 0 of its flags, or
// method 99, AES), or its method is neither stored nor deflated.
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
    // The entry being read:
    bool entry_open = false;
    ZipEntryInfo entry;  // a copy of the directory's record
    std::uint64_t taken = 0;  // the bytes read so far
    std::string failure;  // why the entry could not be read to its end

    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();
};

// Opens the zip on `descriptor` and reads its directory. The descriptor
// must be a regular file's and stays the caller's. The directory may hold
// at most `entries_at_most` entries. Returns "" or why the zip cannot be
// read; `too_many_entries` is set if that is why.
std::string open_zip(ZipArchive& archive, int descriptor, std::uint64_t size, std::size_t entries_at_most);

// Fills `entry` from the directory record of the entry minizip stands at.
// The shown name is cut to `shown_at_most` bytes. Returns UNZ_OK or
// minizip's status.
int current_entry_info(unzFile zip, ZipEntryInfo& entry, std::size_t shown_at_most);

// Opens an entry for reading. Returns "" or why it cannot be read; a
// refused entry gets the program's words.
std::string open_entry(ZipArchive& archive, const ZipEntryInfo& entry);

// Checks that the open entry's local header gives the same name as the
// directory. Returns "" or why not (a damaged zip, or an unreadable header).
std::string check_local_name(ZipArchive& archive);

// Reads at most `room` bytes of the open entry. Returns 0 at its end or
// on a failure; then `archive.failure` says which failure (a damaged
// entry, a checksum mismatch, a read error). The checksum is minizip's,
// computed once as the bytes come. An entry that ends short of the size
// its directory declares, where minizip checks none, is read a second
// time for it.
std::size_t read_entry(ZipArchive& archive, unsigned char* into, std::size_t room);

// Reads a whole entry of at most `limit` bytes into `bytes`. Returns ""
// or why it cannot be read (including that it holds more than `limit`).
std::string read_whole_entry(ZipArchive& archive, const ZipEntryInfo& entry, std::size_t limit, std::string& bytes);

void close_entry(ZipArchive& archive);

}  // namespace common
