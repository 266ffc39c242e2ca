#include "generator_command_lines.h"

#include <gtest/gtest.h>

#include "process.h"

namespace testing_support {

void check_generator_command_lines(const std::string& program, const std::string& usage_line,
                                   const std::vector<GeneratorCase>& cases) {
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const GeneratorCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE(name + line);
        TempDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), program);
        ProcessOptions options;
        options.directory = dir.path();
        ProcessResult run = run_program(args, options);
        EXPECT_EQ(run.status, c.status);
        const std::string& usage = c.usage_on_stdout ? run.out : run.err;
        if (c.status != 0 || c.usage_on_stdout) {
            const std::size_t at = usage.find(usage_line);
            EXPECT_NE(at, std::string::npos) << usage;
            if (at != std::string::npos) {
                EXPECT_TRUE(at == 0 || usage[at - 1] == '\n') << usage;
            }
        }
        EXPECT_EQ(entries(dir), c.written);
    }
}

}  // namespace testing_support
