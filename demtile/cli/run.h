// The demtile run: command line, console transcript and exit status.
#pragma once

#include <string>

#include "io/byte_reader.h"
#include "dem_source.h"
#include "tile/grid.h"
#include "dem/profiles.h"

namespace demtile {

constexpr int EXIT_FAILED = 255;  // a file was not converted: the tool's historical exit(-1)
constexpr int EXIT_USAGE = 1;     // a wrong command line
constexpr int EXIT_NOT_PRINTED = 1;  // the text of --help or --version could not be written

// demtile [OPTION]... FILE...: converts each elevation file ("-" for
// standard input) into its tile, in the current directory or the one
// given. `output_closed`: the program was started with its standard output
// closed (it now reads /dev/null). Returns the exit status.
int run(int argc, char** argv, bool output_closed = false);

// The reading step of a conversion: the elevations of the opened `input`,
// read through `reader`, into the grid and the bounds, by the input's kind
// (a DEM or an SRTM tile: a GeoTIFF is read in place, by convert_geotiff).
// Returns "" or the refusal; the run then calls finish_input.
std::string read_elevations(ByteReader& reader, const ElevationInput& input, ElevationGrid& grid, TileBounds& bounds,
                            const ProgressHook& hook);
// The same of an SRTM tile into its points, as a run without pictures
// reads one.
std::string read_elevations(ByteReader& reader, const ElevationInput& input, SrtmPoints& points, TileBounds& bounds,
                            const ProgressHook& hook);

}  // namespace demtile
