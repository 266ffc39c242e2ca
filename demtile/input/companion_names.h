// The files that come with elevation files and are not elevations, known
// by the names their products give them: a product's companion rasters
// (counts of scenes, masks, height errors), shipped beside the elevation
// raster or in the same package, and the side files GDAL and GIS software
// write beside a raster. Each such file is passed over with what it is,
// never converted as elevations. The rules are the products' own naming,
// each in one place here.
#pragma once

#include <string>

namespace demtile {

// What the file named `name` (its last part) is, where a product's naming
// rule makes it a companion or a side file ("the ASTER GDEM's count of
// scenes, not elevations"); "" where no rule names it.
std::string companion_text(const std::string& name);

// Whether `name` ends in ".vrt", GDAL's virtual raster.
bool is_vrt_name(const std::string& name);

}  // namespace demtile
