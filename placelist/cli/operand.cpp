#include "cli/operand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "census/census_file.h"
#include "cli/console_report.h"

namespace placelist {

namespace {

// Whether an operand is read by its content. That is "-", or an existing
// file that is not a directory, whose name is not a 2000 boundary file's
// (pl34_d00.dat), and that is not the base name of a 2000 set beside it
// (pl34 where pl34_d00.dat or pl34_d00a.dat exists).
bool read_by_content(const std::string& operand, bool names_set_file) {
    if (operand == "-") return true;
    if (names_set_file) return false;
    struct stat status {};
    if (stat(operand.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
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
        report.message(path, std::strerror(errno));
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
    if (stat(operand.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::string folder = operand;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return "a directory, not a boundary set's base name: name the files in it (placelist " + folder + "/*)";
    }
    for (const char* suffix : {".dbf", ".DBF", ".shp", ".SHP"})
        if (access((operand + suffix).c_str(), F_OK) == 0)
            return "a shapefile's base name, not a boundary set's: name its table with its extension, \"" + operand +
                   (suffix[1] == 'd' || suffix[1] == 's' ? ".dbf" : ".DBF") + "\"";
    return "";
}

}  // namespace placelist
