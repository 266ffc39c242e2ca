// Writing a file so that it is either complete or not there at all: the
// bytes go to a temporary file in the same directory, which takes the
// file's name once written and closed. An older file of that name stays as
// it was unless the new one is complete; an interrupted run leaves nothing.
#pragma once

#include <functional>
#include <string>

namespace demtile {

// Writes the file's bytes to the descriptor; returns 0 or an errno.
using FileWriter = std::function<int(int descriptor)>;

// How the temporary file is made.
enum class TemporaryFile {
    unnamed_first,  // an unnamed file in the directory (O_TMPFILE) where the system has them, else named
    named,          // a hidden named file, removed on SIGINT, SIGTERM and SIGHUP
};

// Returns 0, or the errno of the failure. The file gets the permissions a
// plain create gives.
int save_file(const std::string& name, const FileWriter& write, TemporaryFile temporary = TemporaryFile::unnamed_first);

// Writes all `size` bytes at `bytes`; returns 0 or the errno of the failure.
int write_all(int descriptor, const void* bytes, std::size_t size);

}  // namespace demtile
