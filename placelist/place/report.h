// How a reader reports what went wrong. It hands each message up as it
// happens. The command line owns the output streams: it frames the message
// ("*** "NAME": TEXT") and writes it. No reader writes a message itself.
#pragma once

#include <string>
#include <string_view>

namespace placelist {

class Report {
public:
    // Reports `text` about the file `name` (as the user gave it, or
    // "ZIP/ENTRY"). The place lines written before it go out first. Returns
    // 0, or the errno if writing those lines failed.
    virtual int message(std::string_view name, std::string_view text) = 0;

protected:
    ~Report() = default;
};

// Reports to `report` the text made by printf-style `format` and the
// arguments after it.
[[gnu::format(printf, 3, 4)]] int tell(Report& report, const std::string& name, const char* format, ...);

}  // namespace placelist
