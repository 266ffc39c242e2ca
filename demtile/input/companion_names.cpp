#include "input/companion_names.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "text_names.h"

namespace demtile {

namespace {

bool starts_with(const std::string& name, const char* prefix) {
    return strncasecmp(name.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Whether `name` starts with an SRTM tile's corner (N34W078, in either
// case).
bool opens_with_srtm_corner(const std::string& name) {
    auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i)
            if (i >= name.size() || std::isdigit(static_cast<unsigned char>(name[i])) == 0) return false;
        return true;
    };
    if (name.size() < 7) return false;
    const char north = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const char east = static_cast<char>(std::toupper(static_cast<unsigned char>(name[3])));
    return (north == 'N' || north == 'S') && digits(1, 2) && (east == 'E' || east == 'W') && digits(4, 3);
}

struct Rule {
    const char* prefix;  // "" for any
    const char* suffix;
    const char* text;
};

// The products' companion files, by their names (from the providers' user
// guides and the files they publish):
// - ASTER GDEM (v1 ASTGTM_, v2 ASTGTM2_, v3 ASTGTMV003_): NAME_dem.tif
//   holds the elevations. NAME_num.tif holds the count of scenes of each
//   sample (an 8-bit raster).
// - ASTER Water Bodies (ASTWBDV001_): NAME_att.tif holds the classes of
//   water. Its NAME_dem.tif holds the water's elevations and is converted.
// - Copernicus DEM (Copernicus_DSM_10_..., Copernicus_DSM_COG_10_...):
//   NAME_DEM.tif holds the elevations. AUXFILES/ holds the 8-bit masks
//   NAME_EDM.tif (editing), NAME_FLM.tif (filling) and NAME_WBM.tif (water
//   bodies), and NAME_HEM.tif, the height error (Float32, on the DEM's
//   grid). PREVIEW/ holds NAME_DEM_QL.tif, a quicklook.
// - ALOS World 3D 30 m (ALPSMLC30_N034W078_DSM.tif; before version 2.1,
//   N034W078_AVE_DSM.tif): NAME_MSK.tif is the mask and NAME_STK.tif the
//   count of stacked scenes, both 8-bit.
// - SRTM (SRTMGL1, SRTMGL3) and NASADEM: N34W078.num holds the source and
//   count of scenes of each sample. NASADEM's n34w078.swb is its water
//   mask. Both have one byte a sample and sit beside the .hgt tile.
// - GIS side files beside a raster: GDAL's NAME.aux.xml (statistics and
//   metadata), NAME.ovr (overviews) and NAME.msk (the mask of valid
//   samples); a .prj (the coordinate system); a world file (.tfw, .tifw,
//   .wld); an XML metadata document (.xml); a KML layer (.kml, which holds
//   Copernicus' source and accuracy layers).
const Rule RULES[] = {
    {"ASTGTM", "_num.tif", "the ASTER GDEM's count of scenes, not elevations"},
    {"ASTWBD", "_att.tif", "the ASTER Water Bodies Database's classes of water, not elevations"},
    {"Copernicus_DSM_", "_EDM.tif", "the Copernicus DEM's editing mask (EDM), not elevations"},
    {"Copernicus_DSM_", "_FLM.tif", "the Copernicus DEM's filling mask (FLM), not elevations"},
    {"Copernicus_DSM_", "_HEM.tif", "the Copernicus DEM's height error mask (HEM), not elevations"},
    {"Copernicus_DSM_", "_WBM.tif", "the Copernicus DEM's water body mask (WBM), not elevations"},
    {"Copernicus_DSM_", "_QL.tif", "the Copernicus DEM's quicklook (a preview picture), not elevations"},
    {"ALPSMLC30_", "_MSK.tif", "the ALOS World 3D's mask, not elevations"},
    {"ALPSMLC30_", "_STK.tif", "the ALOS World 3D's count of stacked scenes, not elevations"},
    {"", "_AVE_MSK.tif", "the ALOS World 3D's mask, not elevations"},
    {"", "_AVE_STK.tif", "the ALOS World 3D's count of stacked scenes, not elevations"},
    {"", ".aux.xml", "GDAL's side file of a raster's statistics and metadata (.aux.xml), not elevations"},
    {"", ".ovr", "GDAL's overviews of a raster (.ovr), not elevations"},
    {"", ".msk", "GDAL's mask of a raster's valid samples (.msk), not elevations"},
    {"", ".prj", "a coordinate system's description (.prj), not elevations"},
    {"", ".tfw", "a world file (.tfw: where a raster lies), not elevations"},
    {"", ".tifw", "a world file (.tifw: where a raster lies), not elevations"},
    {"", ".tiffw", "a world file (.tiffw: where a raster lies), not elevations"},
    {"", ".wld", "a world file (.wld: where a raster lies), not elevations"},
    {"", ".xml", "a metadata document (.xml), not elevations"},
    {"", ".kml", "a KML map layer (.kml), not elevations"},
};

}  // namespace

std::string companion_text(const std::string& name) {
    // SRTM's and NASADEM's companions start with the tile's corner:
    // N34W078.num, n34w078.swb.
    if (opens_with_srtm_corner(name) || starts_with(name, "NASADEM_")) {
        if (common::ends_with_case(name, ".num"))
            return "the SRTM's count of scenes and source of each sample (.num), not elevations";
        if (common::ends_with_case(name, ".swb")) return "NASADEM's water body mask (.swb), not elevations";
    }
    for (const Rule& rule : RULES)
        if (starts_with(name, rule.prefix) && common::ends_with_case(name, rule.suffix)) return rule.text;
    return "";
}

bool is_vrt_name(const std::string& name) { return common::ends_with_case(name, ".vrt"); }

}  // namespace demtile
