#include "gdal/gdal_input.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "gdal/gdal_module.h"
#include "message_text.h"
#include "text_names.h"

#ifndef DEMTILE_GDAL_MODULE_DIR
#define DEMTILE_GDAL_MODULE_DIR ""
#endif

namespace demtile {

namespace {

constexpr char MODULE_NAME[] = "demtile-gdal.so";
constexpr std::size_t WHY_SIZE = 1024;

// The program's own folder, from the kernel (not argv[0] or the
// environment).
std::string program_folder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash + 1);
}

std::vector<std::string> module_paths() {
    std::vector<std::string> paths;
    const std::string beside = program_folder();
    if (!beside.empty()) paths.push_back(beside + MODULE_NAME);
    const std::string installed = DEMTILE_GDAL_MODULE_DIR;
    if (!installed.empty()) paths.push_back(installed + "/" + MODULE_NAME);
    return paths;
}

struct Module {
    const demtile_gdal_api* api = nullptr;
    std::string failure;  // why it is not there
    bool tried = false;
};
Module module;

const demtile_gdal_api* load_module(std::string& failure) {
    if (module.tried) {
        failure = module.failure;
        return module.api;
    }
    module.tried = true;
    if (!gdal_built()) {
        module.failure = "demtile was built without GDAL (Debian: apt-get install libgdal-dev, then configure again)";
    } else {
        std::string tried;
        for (const std::string& path : module_paths()) {
            if (access(path.c_str(), F_OK) != 0) {
                tried += (tried.empty() ? "\"" : ", \"") + path + "\"";
                continue;
            }
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* text = dlerror();
                module.failure = "its GDAL module \"" + path + "\" cannot be loaded: " + (text != nullptr ? text : "");
                break;
            }
            using Entry = const demtile_gdal_api* (*)(std::uint32_t);
            auto entry = reinterpret_cast<Entry>(dlsym(handle, DEMTILE_GDAL_ENTRY));
            const demtile_gdal_api* api = entry != nullptr ? entry(DEMTILE_GDAL_VERSION) : nullptr;
            if (api == nullptr || api->size < sizeof(demtile_gdal_api)) {
                module.failure = "its GDAL module \"" + path + "\" is of another version of demtile";
                break;
            }
            module.api = api;
            module.failure.clear();
            break;
        }
        if (module.api == nullptr && module.failure.empty())
            module.failure = "its GDAL module is not installed (looked for " + tried + ")";
    }
    failure = module.failure;
    return module.api;
}

// GDAL's raster, closed with the last reader of it.
class GdalWindows final : public WindowReader {
public:
    GdalWindows(const demtile_gdal_api* api, demtile_gdal_raster* raster) : api_(api), raster_(raster) {}
    ~GdalWindows() override { api_->close(raster_); }
    GdalWindows(const GdalWindows&) = delete;
    GdalWindows& operator=(const GdalWindows&) = delete;
    std::string read(int x, int y, int width, int height, double* values) override {
        char why[WHY_SIZE] = {};
        if (api_->read(raster_, x, y, width, height, values, why, sizeof why) == 0) return "";
        return common::printable_text(why);
    }

private:
    const demtile_gdal_api* api_;
    demtile_gdal_raster* raster_;
};

SampleType sample_type_of(int gdal_type, int bytes) {
    switch (gdal_type) {
    case 1: return SampleType::uint8;   // GDT_Byte
    case 2: return SampleType::uint16;  // GDT_UInt16
    case 3: return SampleType::int16;   // GDT_Int16
    case 4: return SampleType::uint32;  // GDT_UInt32
    case 5: return SampleType::int32;   // GDT_Int32
    case 6: return SampleType::float32; // GDT_Float32
    default: return bytes == 1 ? SampleType::int8 : SampleType::float64;
    }
}

// GDAL's geotransform as the GeoTIFF's tags would give it (a
// transformation of a raster of cells, in latitude and longitude), so
// that georeference() places its samples by the GeoTIFF's own rules.
GeoTags tags_of(const demtile_gdal_info& info) {
    GeoTags tags;
    const double* t = info.transform;
    tags.transformation = {t[1], t[2], 0, t[0], t[4], t[5], 0, t[3], 0, 0, 0, 0, 0, 0, 0, 1};
    tags.keys = {1, 1, 0, 2, GT_MODEL_TYPE, 0, 1, 2, GT_RASTER_TYPE, 0, 1, 1};
    return tags;
}

}  // namespace

bool gdal_built() { return DEMTILE_GDAL != 0; }

std::string gdal_module_places() {
    std::string text;
    for (const std::string& path : module_paths()) text += (text.empty() ? "" : ", ") + path;
    return text;
}

bool gdal_module_loaded() { return module.api != nullptr; }

std::string open_gdal_conversion(const std::string& path, GeoTiffConversion& conversion, bool& opened,
                                 const CellChoice& choice) {
    opened = false;
    conversion = GeoTiffConversion{};
    conversion.path = path;
    conversion.choice = choice;
    std::string failure;
    const demtile_gdal_api* api = load_module(failure);
    if (api == nullptr) return "a raster demtile reads only through GDAL, but " + failure;
    demtile_gdal_setup setup{};
    if (path.rfind("/vsi", 0) == 0) setup.network_path = path.c_str();
    demtile_gdal_raster* handle = nullptr;
    demtile_gdal_info info{};
    char why[WHY_SIZE] = {};
    const int status = api->open(path.c_str(), &setup, &handle, &info, why, sizeof why);
    opened = status != -1;
    if (status != 0) return common::printable_text(why);
    GeoRaster& raster = conversion.raster;
    raster.windows = std::make_shared<GdalWindows>(api, handle);
    raster.width = info.width;
    raster.height = info.height;
    raster.type = sample_type_of(info.data_type, info.sample_bytes);
    raster.tiled = true;
    raster.block_width = std::max(1, info.block_width);
    raster.block_height = std::max(1, info.block_height);
    raster.values.scale = info.scale;
    raster.values.offset = info.offset;
    if (info.has_nodata != 0) {
        raster.values.has_void = true;
        raster.values.void_value =
            raster.type == SampleType::float32 ? static_cast<double>(static_cast<float>(info.nodata)) : info.nodata;
    }
    raster.missing = raster.values.has_void ? NAN : sample_elevation(0, raster.values);
    if (info.geographic == 0)
        return "a raster in " + common::printable_text(info.system) +
               ", not in latitude and longitude from Greenwich; only rasters in latitude and longitude are converted";
    if (std::string refused = georeference(tags_of(info), raster.width, raster.height, raster.geometry);
        !refused.empty())
        return refused;
    const std::string name = path.rfind("/vsi", 0) == 0 ? path : common::last_part(path);
    if (std::string refused = plan_conversion(name, conversion); !refused.empty()) return refused;
    if (info.unit_note[0] != '\0') conversion.warnings.push_back(common::printable_text(info.unit_note));
    return "";
}

}  // namespace demtile
