// The messages of a run on its error stream, each after the place lines
// written before it, so that a terminal or a log of both streams shows it
// after them.
#pragma once

#include <cstdio>
#include <string_view>

#include "place/report.h"

namespace placelist {

class ConsoleReport final : public Report {
public:
    ConsoleReport(std::FILE* output, std::FILE* errors) : out(output), err(errors) {}
    int message(std::string_view name, std::string_view text) override;

private:
    std::FILE* out;
    std::FILE* err;
};

}  // namespace placelist
