#include "cli/operand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>

#include "census/census_file.h"
#include "cli/console_report.h"
#include "text_names.h"

namespace placelist {

namespace {

// Whether the last part of a path ends in a file's extension: a '.' after
// its first character, then one to four letters or digits (.txt, .zip,
// .dbf). No base name of a 2000 set does (pl34, cs34).
bool has_extension(const std::string& path) {
    const std::string part = common::last_part(path);
    const std::size_t dot = part.rfind('.');
    if (dot == std::string::npos || dot == 0 || part.size() - dot - 1 < 1 || part.size() - dot - 1 > 4) return false;
    for (std::size_t i = dot + 1; i < part.size(); ++i)
        if (std::isalnum(static_cast<unsigned char>(part[i])) == 0) return false;
    return true;
}

// Whether an operand is read by its content. That is "-", or a file whose
// name is not a 2000 boundary file's (pl34_d00.dat) and that is not the
// base name of a 2000 set beside it (pl34 where pl34_d00.dat or
// pl34_d00a.dat exists): an existing file that is not a directory, or a
// missing one whose name ends in a file's extension (nosuch.txt), which is
// then reported as missing.
bool read_by_content(const std::string& operand, bool names_set_file) {
    if (operand == "-") return true;
    if (names_set_file) return false;
    struct stat status {};
    const bool exists = stat(operand.c_str(), &status) == 0;
    if (exists ? S_ISDIR(status.st_mode) : !has_extension(operand)) return false;
    return access((operand + "_d00.dat").c_str(), F_OK) != 0 && access((operand + "_d00a.dat").c_str(), F_OK) != 0;
}

}  // namespace

Operand operand_of(const std::string& text) {
    Operand operand;
    operand.text = text;
    operand.names_set_file = names_a_set_file(text);
    operand.read_by_content = read_by_content(text, operand.names_set_file);
    if (operand.read_by_content) return operand;
    operand.set = boundary_set_for(text);
    operand.coordinate_file = operand.names_set_file && text.ends_with("_d00.dat");
    return operand;
}

FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, Report& report) {
    std::FILE* const file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        report.message(path, common::open_failure_text(errno));
        FileResult result;
        result.failed = true;
        return result;
    }
    const FileResult result = list_census_file(path, file, format, out, report);
    if (file != stdin) std::fclose(file);
    return result;
}

FileResult list_census_file(const std::string& path, const PlaceFormat& format, std::FILE* out, std::FILE* err) {
    ConsoleReport report(out, err);
    return list_census_file(path, format, out, report);
}

void open_boundary_set(Operand& operand) {
    operand.set.attribute = std::fopen(operand.set.attribute_name.c_str(), "r");
    operand.set.coordinate = std::fopen(operand.set.coordinate_name.c_str(), "r");
}

void close_boundary_set(Operand& operand) {
    if (operand.set.attribute != nullptr) std::fclose(operand.set.attribute);
    if (operand.set.coordinate != nullptr) std::fclose(operand.set.coordinate);
    operand.set.attribute = operand.set.coordinate = nullptr;
}

std::string what_else(const std::string& operand) {
    struct stat status {};
    if (stat(operand.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return common::directory_text("placelist", operand);
    for (const char* suffix : {".dbf", ".DBF", ".shp", ".SHP"})
        if (access((operand + suffix).c_str(), F_OK) == 0)
            return "a shapefile's base name, not a boundary set's: name its table with its extension, \"" + operand +
                   (suffix[1] == 'd' || suffix[1] == 's' ? ".dbf" : ".DBF") + "\"";
    return "";
}

}  // namespace placelist
