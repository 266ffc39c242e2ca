// How a reader tells what went wrong: it hands each message up as it
// happens, and the command line, which owns the output streams, frames it
// ("*** "NAME": TEXT") and writes it. No reader writes a message itself.
#pragma once

#include <string>
#include <string_view>

namespace placelist {

class Report {
public:
    // Tells `text` about the file `name` (as the user gave it, or
    // "ZIP/ENTRY"). It follows the place lines written before it, which it
    // writes first: returns 0, or the errno of their failed write.
    virtual int message(std::string_view name, std::string_view text) = 0;

protected:
    ~Report() = default;
};

// Tells `report` the text that `format` (as printf's) makes of the rest.
[[gnu::format(printf, 3, 4)]] int tell(Report& report, const std::string& name, const char* format, ...);

}  // namespace placelist
