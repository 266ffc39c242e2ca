// Files that come with elevation files but hold no elevations, known by
// the names their products give them. There are two sorts:
// - a product's companion rasters (counts of scenes, masks, height
//   errors), shipped beside the elevation raster or in the same package;
// - side files that GDAL and other GIS software write beside a raster.
// Such a file is passed over with a note of what it is. It is never
// converted as elevations. Each product's naming rule is in one place
// here.
#pragma once

#include <string>

namespace demtile {

// What the file named `name` (the path's last part) is, if a naming rule
// makes it a companion or a side file ("the ASTER GDEM's count of scenes,
// not elevations"). Returns "" if no rule matches.
std::string companion_text(const std::string& name);

// Whether `name` ends in ".vrt", GDAL's virtual raster.
bool is_vrt_name(const std::string& name);

}  // namespace demtile
