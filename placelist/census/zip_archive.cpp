#include "census/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "message_text.h"

namespace placelist {

ZipArchive::~ZipArchive() {
    if (zip != nullptr) {
        if (entry_open) unzCloseCurrentFile(zip);
        unzClose(zip);
    }
}

std::string open_zip(ZipArchive& archive, int descriptor, std::uint64_t size) {
    archive.file.descriptor = descriptor;
    archive.file.size = size;
    archive.zip = open_zip_file(archive.file, "zip");
    if (archive.zip == nullptr) return zip_file_reason(archive.file, UNZ_BADZIPFILE, "");
    // A directory of more entries than any download holds is no place
    // file's: the zip is refused once its names pass the bound.
    constexpr std::size_t ENTRIES_AT_MOST = 100'000;
    int status = unzGoToFirstFile(archive.zip);
    for (; status == UNZ_OK && archive.entries.size() < ENTRIES_AT_MOST; status = unzGoToNextFile(archive.zip)) {
        unz_file_info64 info{};
        if ((status = unzGetCurrentFileInfo64(archive.zip, &info, nullptr, 0, nullptr, 0, nullptr, 0)) != UNZ_OK) break;
        ZipEntryInfo entry;
        entry.name.resize(info.size_filename);
        if ((status = unzGetCurrentFileInfo64(archive.zip, &info, entry.name.data(), static_cast<uLong>(entry.name.size()),
                                              nullptr, 0, nullptr, 0)) != UNZ_OK ||
            (status = unzGetFilePos64(archive.zip, &entry.position)) != UNZ_OK)
            break;
        entry.shown = printable_prefix(entry.name, 256);
        entry.size = info.uncompressed_size;
        entry.crc = static_cast<std::uint32_t>(info.crc);
        entry.method = info.compression_method;
        entry.flags = info.flag;
        archive.entries.push_back(std::move(entry));
    }
    if (status == UNZ_OK)
        return "the zip holds more than " + std::to_string(ENTRIES_AT_MOST) +
               " entries, which no Census download does: unzip it and name its place files";
    if (status != UNZ_END_OF_LIST_OF_FILE) return zip_file_reason(archive.file, status, "");
    return "";
}

std::string open_entry(ZipArchive& archive, const ZipEntryInfo& entry) {
    close_entry(archive);
    const std::string what = "the zip's entry \"" + entry.shown + "\"";
    // Bit 0 of the flags, or method 99 (AES): encrypted.
    if ((entry.flags & 1) != 0 || entry.method == 99)
        return what + " is encrypted; placelist reads no encrypted entries (unzip it with its password first)";
    if (entry.method != 0 && entry.method != Z_DEFLATED)
        return what + " is compressed with method " + std::to_string(entry.method) +
               ", which placelist does not read: it reads stored and deflated entries, as zip writes by default";
    archive.file.error = 0;
    archive.file.past_end = false;
    unz64_file_pos position = entry.position;
    if (const int status = unzGoToFilePos64(archive.zip, &position); status != UNZ_OK)
        return zip_file_reason(archive.file, status, "");
    if (const int status = unzOpenCurrentFile(archive.zip); status != UNZ_OK)
        return zip_file_reason(archive.file, status, entry.shown);
    archive.entry_open = true;
    archive.entry = &entry;
    archive.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    archive.failure.clear();
    return "";
}

std::size_t read_entry(ZipArchive& archive, unsigned char* into, std::size_t room) {
    if (!archive.entry_open) return 0;
    archive.file.error = 0;
    archive.file.past_end = false;
    const int got = unzReadCurrentFile(archive.zip, into, static_cast<unsigned>(std::min<std::size_t>(room, 1 << 30)));
    if (got < 0) {
        archive.failure = zip_file_reason(archive.file, got, archive.entry->shown);
        close_entry(archive);
        return 0;
    }
    if (got == 0) {
        // The end of the entry: its checksum, checked here whatever size
        // the directory declares (minizip checks it only where the size
        // read is the one declared).
        const bool matches = archive.crc == archive.entry->crc;
        const int status = unzCloseCurrentFile(archive.zip);
        archive.entry_open = false;
        if (!matches) archive.failure = zip_file_reason(archive.file, UNZ_CRCERROR, archive.entry->shown);
        else if (status != UNZ_OK) archive.failure = zip_file_reason(archive.file, status, archive.entry->shown);
        return 0;
    }
    archive.crc = static_cast<std::uint32_t>(crc32(archive.crc, into, static_cast<uInt>(got)));
    return static_cast<std::size_t>(got);
}

std::string read_whole_entry(ZipArchive& archive, const ZipEntryInfo& entry, std::size_t limit, std::string& bytes) {
    bytes.clear();
    if (std::string failure = open_entry(archive, entry); !failure.empty()) return failure;
    // The declared size is where the reading starts, not what it believes:
    // a directory that declares a size the entry does not hold costs no
    // more than the first room (a state's table fits in it), and the room
    // grows as the bytes come.
    constexpr std::uint64_t FIRST_ROOM = 16 << 20;
    std::size_t held = 0;
    auto grow = [&](std::size_t room) {
        try {
            bytes.resize(room);
            return true;
        } catch (const std::bad_alloc&) {
            close_entry(archive);
            bytes = {};
            return false;
        }
    };
    const auto no_room = [&] {
        if (held == 0)
            return "the zip's entry \"" + entry.shown + "\" is larger than placelist has the memory for: unzip it first";
        return "the zip's entry \"" + entry.shown + "\" holds more than " + std::to_string(held >> 20) +
               " MiB, more than placelist has the memory for: unzip it first";
    };
    if (!grow(static_cast<std::size_t>(std::min({entry.size, FIRST_ROOM, std::uint64_t{limit}})) + 1)) return no_room();
    for (;;) {
        if (held == bytes.size()) {
            if (bytes.size() > limit) break;
            if (!grow(std::min(bytes.size() * 2, limit + 1))) return no_room();
        }
        const std::size_t got = read_entry(archive, reinterpret_cast<unsigned char*>(bytes.data()) + held, bytes.size() - held);
        if (got == 0) break;
        held += got;
    }
    if (held > limit) {
        close_entry(archive);
        bytes.clear();
        return "the zip's entry \"" + entry.shown + "\" holds more than " + std::to_string(limit >> 20) +
               " MiB, more than placelist reads from inside a zip: unzip it first";
    }
    bytes.resize(held);
    return archive.failure;
}

void close_entry(ZipArchive& archive) {
    if (archive.entry_open) unzCloseCurrentFile(archive.zip);
    archive.entry_open = false;
}

}  // namespace placelist
