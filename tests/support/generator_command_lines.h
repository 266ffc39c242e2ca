// The generators' command lines, held to their usage text: each case's
// status, where the usage text goes, and the files the run leaves.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct GeneratorCase {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout;             // --help: the text on standard output
    std::vector<std::string> written; // the files left in the directory
};

// Runs `program` with each case's arguments in a fresh directory; where
// the run fails or asks for help, `usage_line` must begin a line of the
// text.
void check_generator_command_lines(const std::string& program, const std::string& usage_line,
                                   const std::vector<GeneratorCase>& cases);

}  // namespace testing_support
