// A zip read through minizip from an open descriptor. Each read uses pread
// at its own position, so other readers of the descriptor cannot move it,
// and a failed read keeps the system's reason. Both programs read zips
// this way.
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

// Opens `file` (descriptor and size set) with minizip, under `name`.
// Returns nullptr if minizip finds no zip directory; then `error` and
// `past_end` say whether a read failed or ended early.
unzFile open_zip_file(ZipFile& file, const char* name);

// Reads `size` bytes at the file's position into `buffer`, like minizip's
// own reads: returns the count, short at the end or on a failed read.
// Small reads come from a block read ahead, so a large directory costs
// one system read per block, not per field.
unsigned long read_zip_file(ZipFile& file, void* buffer, unsigned long size);

// Why the zip, or its entry `shown_entry` ("" for the zip itself; the name
// as a message shows it), cannot be read further: a failed read's reason,
// a file cut short, or what minizip's `status` means.
std::string zip_file_reason(const ZipFile& file, int status, const std::string& shown_entry);

}  // namespace common
