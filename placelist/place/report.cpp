#include "place/report.h"

#include <cstdarg>
#include <cstdio>

namespace placelist {

int tell(Report& report, const std::string& name, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return 0;
    if (static_cast<std::size_t>(length) < sizeof text) return report.message(name, std::string_view(text, static_cast<std::size_t>(length)));
    std::string longer(static_cast<std::size_t>(length) + 1, '\0');
    va_start(arguments, format);
    std::vsnprintf(longer.data(), longer.size(), format, arguments);
    va_end(arguments);
    longer.pop_back();
    return report.message(name, longer);
}

}  // namespace placelist
