// Writes a run's messages to its error stream. Each message goes out after
// the place lines written before it, so a terminal, or a log of both
// streams, shows it in the right order.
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
