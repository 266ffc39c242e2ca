// Runs a built program as a child process, for the end-to-end tests.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
    long long elapsed_ms = 0;  // until the program closed its outputs
};

// Where the program's standard output goes.
enum class Output {
    captured,     // a pipe, read into ProcessResult::out
    closed,       // no standard output at all
    broken_pipe,  // a pipe nobody reads: its reader is closed at once
    file,         // ProcessOptions::output_file
};

struct ProcessOptions {
    std::string directory;               // working directory ("" keeps the current one)
    std::string input;                   // bytes for standard input
    std::string input_file;              // or a file for standard input, opened at input_offset
    long long input_offset = 0;
    long long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
    long long address_space_limit = -1;  // RLIMIT_AS in bytes, -1 for none
    bool unprivileged = false;           // run as nobody when the tests run as root
    Output output = Output::captured;
    std::string output_file;
    // Keeps standard input open this long after the last of `input` is
    // written, as a writer that has not finished would.
    int hold_input_open_ms = 0;
};


ProcessResult run_program(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A fresh directory under the system's temporary directory, removed with
// its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);

// The path of `program` on PATH, "" where it is not there.
std::string find_on_path(const std::string& program);

// The names in `dir`, sorted.
std::vector<std::string> entries(const TempDir& dir);

// "" when the two texts are equal, else where they first differ (without
// printing megabytes of tile).
std::string first_difference(const std::string& actual, const std::string& expected);

}  // namespace testing_support
