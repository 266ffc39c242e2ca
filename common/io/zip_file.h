// A zip file read through minizip from an open descriptor: minizip's file
// functions over it, each read at a position of its own (pread), so that
// nothing else that reads the descriptor moves them, and a failed read
// keeping the system's reason. demtile and placelist both read zips so.
#pragma once

#include <cstdint>
#include <string>

#include <unzip.h>

#include "read_ahead.h"

namespace common {

struct ZipFile {
    int descriptor = -1;
    std::uint64_t size = 0;       // of the whole file
    std::uint64_t position = 0;   // where minizip reads next
    int error = 0;                // the errno of a failed read
    bool past_end = false;        // a read met the end of the file
    ReadAhead ahead;              // for small reads
};

// Opens the zip of `file` (descriptor and size set) with minizip; `name`
// is what minizip is told the file is called. nullptr where minizip finds
// no zip directory (the file's `error` and `past_end` say whether a read
// failed or ended early).
unzFile open_zip_file(ZipFile& file, const char* name);

// Reads `size` bytes at the file's position into `buffer`, as minizip's
// own reads do: the count read, short where the file ends or a read fails.
// A read of less than a block is served from a block read ahead, so that a
// directory of many entries costs a read a block, not a read a field.
unsigned long read_zip_file(ZipFile& file, void* buffer, unsigned long size);

// Why the zip, or its entry `shown_entry` (its name as a message shows it;
// "" for the zip itself), cannot be read on, in words: a failed read's
// reason, a file cut short, or what minizip's `status` says.
std::string zip_file_reason(const ZipFile& file, int status, const std::string& shown_entry);

}  // namespace common
