#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "message_text.h"

namespace common {

ZipArchive::~ZipArchive() {
    if (zip != nullptr) {
        if (entry_open) unzCloseCurrentFile(zip);
        unzClose(zip);
    }
}

int current_entry_info(unzFile zip, ZipEntryInfo& entry, std::size_t shown_at_most) {
    unz_file_info64 info{};
    if (const int status = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0); status != UNZ_OK)
        return status;
    entry.name.resize(info.size_filename);
    if (const int status = unzGetCurrentFileInfo64(zip, &info, entry.name.data(), static_cast<uLong>(entry.name.size()),
                                                   nullptr, 0, nullptr, 0);
        status != UNZ_OK)
        return status;
    if (const int status = unzGetFilePos64(zip, &entry.position); status != UNZ_OK) return status;
    entry.shown = printable_prefix(entry.name, shown_at_most);
    entry.size = info.uncompressed_size;
    entry.crc = static_cast<std::uint32_t>(info.crc);
    entry.method = info.compression_method;
    entry.flags = info.flag;
    return UNZ_OK;
}

std::string open_zip(ZipArchive& archive, int descriptor, std::uint64_t size, std::size_t entries_at_most) {
    archive.file.descriptor = descriptor;
    archive.file.size = size;
    archive.zip = open_zip_file(archive.file, "zip");
    if (archive.zip == nullptr) return zip_file_reason(archive.file, UNZ_BADZIPFILE, "");
    // Refuse the zip as soon as its names pass the bound, so a huge
    // directory cannot take memory without limit.
    int status = unzGoToFirstFile(archive.zip);
    for (; status == UNZ_OK && archive.entries.size() < entries_at_most; status = unzGoToNextFile(archive.zip)) {
        ZipEntryInfo entry;
        if ((status = current_entry_info(archive.zip, entry, 256)) != UNZ_OK) break;
        archive.entries.push_back(std::move(entry));
    }
    if (status == UNZ_OK) {
        archive.too_many_entries = true;
        return "the zip holds more than " + std::to_string(entries_at_most) + " entries";
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) return zip_file_reason(archive.file, status, "");
    return "";
}

std::string open_entry(ZipArchive& archive, const ZipEntryInfo& entry) {
    close_entry(archive);
    // Bit 0 of the flags, or method 99 (AES): encrypted.
    if ((entry.flags & 1) != 0 || entry.method == 99) return archive.refusal_words(entry, EntryRefusal::encrypted);
    if (entry.method != 0 && entry.method != Z_DEFLATED) return archive.refusal_words(entry, EntryRefusal::method);
    archive.file.error = 0;
    archive.file.past_end = false;
    unz64_file_pos position = entry.position;
    if (const int status = unzGoToFilePos64(archive.zip, &position); status != UNZ_OK)
        return zip_file_reason(archive.file, status, "");
    if (const int status = unzOpenCurrentFile(archive.zip); status != UNZ_OK)
        return zip_file_reason(archive.file, status, entry.shown);
    archive.entry_open = true;
    archive.entry = entry;
    archive.taken = 0;
    archive.failure.clear();
    return "";
}

namespace {

// The checksum of the open entry's bytes, read again from its start: for
// an entry that ended short of its declared size, whose checksum minizip
// does not check. "" or why it cannot be read.
std::string check_short_entry(ZipArchive& archive) {
    const ZipEntryInfo entry = archive.entry;
    if (std::string failure = open_entry(archive, entry); !failure.empty()) return failure;
    constexpr std::size_t ROOM = 1 << 16;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(ROOM);
    auto crc = crc32(0, nullptr, 0);
    int got = 0;
    while ((got = unzReadCurrentFile(archive.zip, buffer.get(), ROOM)) > 0)
        crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
    const int status = unzCloseCurrentFile(archive.zip);
    archive.entry_open = false;
    if (got < 0) return zip_file_reason(archive.file, got, entry.shown);
    if (static_cast<std::uint32_t>(crc) != entry.crc) return zip_file_reason(archive.file, UNZ_CRCERROR, entry.shown);
    if (status != UNZ_OK) return zip_file_reason(archive.file, status, entry.shown);
    return "";
}

}  // namespace

std::size_t read_entry(ZipArchive& archive, unsigned char* into, std::size_t room) {
    if (!archive.entry_open) return 0;
    archive.file.error = 0;
    archive.file.past_end = false;
    const int got = unzReadCurrentFile(archive.zip, into, static_cast<unsigned>(std::min<std::size_t>(room, 1 << 30)));
    if (got < 0) {
        archive.failure = zip_file_reason(archive.file, got, archive.entry.shown);
        close_entry(archive);
        return 0;
    }
    if (got == 0) {
        // The end of the entry. minizip reads no more than the declared
        // size; where it read all of it, its close checks the checksum.
        const int status = unzCloseCurrentFile(archive.zip);
        archive.entry_open = false;
        if (archive.taken != archive.entry.size && status == UNZ_OK) archive.failure = check_short_entry(archive);
        else if (status != UNZ_OK) archive.failure = zip_file_reason(archive.file, status, archive.entry.shown);
        return 0;
    }
    archive.taken += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

std::string read_whole_entry(ZipArchive& archive, const ZipEntryInfo& entry, std::size_t limit, std::string& bytes) {
    bytes.clear();
    if (std::string failure = open_entry(archive, entry); !failure.empty()) return failure;
    // The declared size only sets the first room; it is not trusted. A
    // directory that declares a size the entry does not hold costs no more
    // than that first room (a state's table fits in it). The room grows as
    // bytes arrive.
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
            return "the zip's entry \"" + entry.shown + "\" is larger than " + archive.program + " has the memory for: unzip it first";
        return "the zip's entry \"" + entry.shown + "\" holds more than " + std::to_string(held >> 20) +
               " MiB, more than " + archive.program + " has the memory for: unzip it first";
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
               " MiB, more than " + archive.program + " reads from inside a zip: unzip it first";
    }
    bytes.resize(held);
    return archive.failure;
}

std::string check_local_name(ZipArchive& archive) {
    const ZipEntryInfo& entry = archive.entry;
    // In the local header the name comes just before the extra field,
    // which comes just before the data.
    const ZPOS64_T data_at = unzGetCurrentFileZStreamPos64(archive.zip);
    const int local_extra = unzGetLocalExtrafield(archive.zip, nullptr, 0);
    const ZPOS64_T before = static_cast<ZPOS64_T>(local_extra) + entry.name.size();
    std::string local(entry.name.size(), '\0');
    archive.file.position = data_at - before;
    if (local_extra < 0 || data_at < before || read_zip_file(archive.file, local.data(), local.size()) != local.size())
        return zip_file_reason(archive.file, UNZ_BADZIPFILE, entry.shown);
    if (local != entry.name)
        return "the zip's directory names an entry \"" + entry.shown + "\" whose own header names it \"" +
               printable_text(local) + "\": the zip is damaged";
    return "";
}

void close_entry(ZipArchive& archive) {
    if (archive.entry_open) unzCloseCurrentFile(archive.zip);
    archive.entry_open = false;
}

}  // namespace common
