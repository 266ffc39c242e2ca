#include "cli/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace demtile {

const char USAGE_LINE[] = "Usage: demtile [OPTION]... FILE...\n";

const char USAGE[] =
    "Converts each elevation file (a USGS 1-degree DEM or an SRTM tile, as it is or\n"
    "gzip- or zip-compressed, or a GeoTIFF in latitude and longitude, as it is or\n"
    "in its zip or tar) into elevation tiles. \"demtile --help\" tells more.\n";

const char HELP[] =
    "Converts each 1-degree elevation file into an elevation tile named after its\n"
    "bounds (such as 34:35:77:78.elv): a USGS 1-degree DEM (3 arc-seconds, or\n"
    "Alaska's 6 and 9 x 3), or an SRTM-3 or SRTM-1 tile named by its corner\n"
    "(N34W078.hgt), as they are or gzip- or zip-compressed; or a GeoTIFF in\n"
    "latitude and longitude (Copernicus, ASTER GDEM, USGS 3DEP, a mosaic), as it\n"
    "is or in the zip or tar it is downloaded in, which gives the tile of each\n"
    "1-degree cell it covers. A product's companion files (ASTER's _num.tif,\n"
    "Copernicus' masks, SRTM's .num) and GDAL's side files (.aux.xml, .ovr, .tfw)\n"
    "are passed over with a note. A FILE of \"-\" is read from standard input:\n"
    "gunzip -c n34w078.dem.gz | demtile -\n"
    "\n"
    "  -d, --directory=DIR  write the tiles (and pictures) into DIR, which must\n"
    "                       exist and be writable; by default into the current\n"
    "                       directory\n"
    "      --preview        also draw each tile as a picture beside it\n"
    "                       (34:35:77:78.png) and print its legend: shaded relief\n"
    "                       tinted by elevation, north up, voids in magenta;\n"
    "                       with its world file (34:35:77:78.pgw, WGS 84), which\n"
    "                       places it on a map\n"
    "      --preview-range=LOW:HIGH\n"
    "                       draw the pictures (as --preview) with their land\n"
    "                       bands stretched over LOW to HIGH meters (such as\n"
    "                       0:4000), not over each tile's own land, so that the\n"
    "                       pictures of a region match\n"
    "  -n, --no-clobber     keep a tile that is there already, and its picture:\n"
    "                       its file is passed over with a note\n"
    "  -q, --quiet          no progress and no transcript; failures and warnings\n"
    "                       still go to standard error\n"
    "      --reader=READER  auto (the default): demtile's own reader where it has\n"
    "                       one, else GDAL's (DTED, ESRI grids, .img, BIL, netCDF,\n"
    "                       a .vrt mosaic...); gdal: GDAL's for every file;\n"
    "                       native: never GDAL's\n"
    "      --average        through GDAL, each point the mean of the samples within\n"
    "                       its 3\" cell, not the bilinear mean at the point\n"
    "      --partial        also write the tiles of the cells a raster covers in\n"
    "                       part, void beyond it (with a warning)\n"
    "      --cells=FROM:TO  only the cells whose south-west corners lie from FROM\n"
    "                       to TO, such as S34W078:N36W076\n"
    "      --bounds SOUTH WEST NORTH EAST\n"
    "                       only the cells that lie wholly within the bounds, in\n"
    "                       degrees (west and south negative)\n"
    "  -h, --help           print this text\n"
    "      --version        print the version\n"
    "      --               end the options: every argument after it is a FILE\n"
    "\n"
    "Options and files may come in any order. A file that fails is reported and\n"
    "the next one follows. Exit status: 0 when every file was converted, 255 when\n"
    "any failed, 1 for a wrong command line.\n"
    "Tile names may begin with \"-\": write ./ before them, as in\n"
    "head -4 ./-34:-33:-19:-18.elv\n";

namespace {

// A cell's south-west corner as SRTM names it, N34W078 or s01e179 (one or
// two digits of latitude, one to three of longitude); false for any other.
bool read_corner(const std::string& text, int& south, int& west) {
    std::size_t at = 0;
    auto number = [&](std::size_t most, int& value) {
        const std::size_t from = at;
        value = 0;
        while (at < text.size() && at - from < most && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
        return at > from;
    };
    if (text.empty()) return false;
    const char ns = static_cast<char>(text[at++] | 0x20);
    if ((ns != 'n' && ns != 's') || !number(2, south) || at >= text.size()) return false;
    const char ew = static_cast<char>(text[at++] | 0x20);
    if ((ew != 'e' && ew != 'w') || !number(3, west) || at != text.size()) return false;
    if (ns == 's') south = -south;
    if (ew == 'w') west = -west;
    return south >= -90 && south <= 89 && west >= -180 && west <= 179;
}

// A number of degrees, all of the text; false for any other.
bool read_degrees(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0' && std::isfinite(value);
}

}  // namespace

Request read_command_line(int argc, char** argv) {
    Request request;
    auto wrong = [&request](const std::string& argument, const char* why) {
        request.action = Request::usage_error;
        request.wrong = argument;
        request.why = why;
        return request;
    };
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
            request.files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument.rfind("--", 0) == 0) {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            if (name == "--preview-range") {
                std::string operand;
                if (equals != std::string::npos) {
                    operand = argument.substr(equals + 1);
                } else if (i + 1 < argc) {
                    operand = argv[++i];
                } else {
                    return wrong(argument, "needs the range of the land, LOW:HIGH in meters");
                }
                if (operand.empty()) return wrong(argument, "needs the range of the land, LOW:HIGH in meters");
                LandRange range{};
                if (const std::string fault = read_land_range(operand, range); !fault.empty()) {
                    request.action = Request::usage_error;
                    request.wrong = operand;
                    request.why = "not a range of land for --preview-range: " + fault;
                    return request;
                }
                request.preview_range = range;
                request.preview = true;
            } else if (name == "--directory") {
                if (equals != std::string::npos) {
                    request.directory = argument.substr(equals + 1);
                } else if (i + 1 < argc) {
                    request.directory = argv[++i];
                } else {
                    return wrong(argument, "needs the directory for the tiles");
                }
            } else if (name == "--cells") {
                std::string value;
                if (equals != std::string::npos) value = argument.substr(equals + 1);
                else if (i + 1 < argc) value = argv[++i];
                const std::size_t colon = value.find(':');
                int south_a = 0, west_a = 0, south_b = 0, west_b = 0;
                if (colon == std::string::npos || !read_corner(value.substr(0, colon), south_a, west_a) ||
                    !read_corner(value.substr(colon + 1), south_b, west_b))
                    return wrong(argument, "needs a range of cells by their south-west corners, such as S34W078:N36W076");
                request.limited = true;
                request.south_from = std::min(south_a, south_b), request.south_to = std::max(south_a, south_b);
                request.west_from = std::min(west_a, west_b), request.west_to = std::max(west_a, west_b);
            } else if (name == "--bounds") {
                double south = 0, west = 0, north = 0, east = 0;
                if (equals != std::string::npos || i + 4 >= argc || !read_degrees(argv[i + 1], south) ||
                    !read_degrees(argv[i + 2], west) || !read_degrees(argv[i + 3], north) ||
                    !read_degrees(argv[i + 4], east))
                    return wrong(argument, "needs SOUTH WEST NORTH EAST in degrees, such as --bounds 34 -78 37 -75");
                i += 4;
                // The cells that lie wholly within the bounds. Each end is
                // held within the world before it is made an integer, so
                // that bounds beyond it (1e300) hold no cell.
                request.limited = true;
                request.south_from = static_cast<int>(std::clamp(std::ceil(south), -90.0, 90.0));
                request.south_to = static_cast<int>(std::clamp(std::floor(north) - 1, -91.0, 89.0));
                request.west_from = static_cast<int>(std::clamp(std::ceil(west), -180.0, 180.0));
                request.west_to = static_cast<int>(std::clamp(std::floor(east) - 1, -181.0, 179.0));
                if (request.south_from > request.south_to || request.west_from > request.west_to)
                    return wrong(argument, "needs bounds that hold a whole 1-degree cell");
            } else if (name == "--average") {
                if (equals != std::string::npos) return wrong(argument, "no such option");
                request.average = true;
            } else if (name == "--partial") {
                if (equals != std::string::npos) return wrong(argument, "no such option");
                request.partial = true;
            } else if (name == "--reader") {
                std::string value;
                if (equals != std::string::npos) value = argument.substr(equals + 1);
                else if (i + 1 < argc) value = argv[++i];
                else return wrong(argument, "needs the reader: auto, native or gdal");
                if (value != "auto" && value != "native" && value != "gdal")
                    return wrong(argument, "needs the reader: auto, native or gdal");
                request.reader = value;
            } else if (equals != std::string::npos) {
                return wrong(argument, "no such option");
            } else if (name == "--preview") {
                request.preview = true;
            } else if (name == "--no-clobber") {
                request.no_clobber = true;
            } else if (name == "--quiet") {
                request.quiet = true;
            } else if (name == "--help") {
                request.action = Request::help;
                return request;
            } else if (name == "--version") {
                request.action = Request::version;
                return request;
            } else {
                return wrong(argument, "no such option");
            }
        } else {
            for (std::size_t k = 1; k < argument.size(); ++k) {
                const char letter = argument[k];
                if (letter == 'q') {
                    request.quiet = true;
                } else if (letter == 'n') {
                    request.no_clobber = true;
                } else if (letter == 'h') {
                    request.action = Request::help;
                    return request;
                } else if (letter == 'd') {
                    if (k + 1 < argument.size()) {
                        request.directory = argument.substr(k + 1);
                    } else if (i + 1 < argc) {
                        request.directory = argv[++i];
                    } else {
                        return wrong("-d", "needs the directory for the tiles");
                    }
                    break;
                } else {
                    return wrong(std::string("-") + letter, "no such option");
                }
            }
        }
    }
    if (request.files.empty()) request.action = Request::usage_error;
    return request;
}

}  // namespace demtile
