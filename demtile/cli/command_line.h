// demtile's command line: what it asks for, and the texts of its usage.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "picture/picture_rule.h"

namespace demtile {

extern const char USAGE_LINE[];
extern const char USAGE[];  // after a wrong command line
extern const char HELP[];   // --help, after USAGE_LINE

// What the command line asks for.
struct Request {
    enum Action { convert, help, version, usage_error } action = convert;
    std::string wrong;  // the argument that makes a usage error ("" for want of a file)
    std::string why;    // and what is wrong with it
    std::vector<std::string> files;
    bool preview = false;
    std::optional<LandRange> preview_range;  // --preview-range LOW:HIGH
    bool no_clobber = false;                 // -n, --no-clobber
    bool quiet = false;
    std::optional<std::string> directory;  // where tiles go, where given
    std::string reader = "auto";           // --reader: auto, native or gdal
    bool partial = false;                  // --partial
    bool average = false;                  // --average
    // --cells or --bounds: the south-west corners of the cells converted,
    // from and to, both included (whole degrees, east-positive).
    bool limited = false;
    int south_from = -90, south_to = 89, west_from = -180, west_to = 179;
};

// Options and files may come in any order. "--" ends the options. "-" is
// a file: standard input. Short options may be joined (-qd DIR, -dDIR).
// The first --help, --version or wrong argument decides the action.
Request read_command_line(int argc, char** argv);

}  // namespace demtile
