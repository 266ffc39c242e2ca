#include "gdal/gdal_input.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gdal/gdal_module.h"
#include "message_text.h"
#include "text_names.h"
#include "tile/bounds.h"

#ifndef DEMTILE_GDAL_MODULE_DIR
#define DEMTILE_GDAL_MODULE_DIR ""
#endif
#ifndef DEMTILE_GDAL_MODULE_BESIDE
#define DEMTILE_GDAL_MODULE_BESIDE ""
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

// Beside the program (the build tree); in the library folder of the
// prefix the program is installed in (a package installs to /usr where
// the configure said /usr/local); in the configure's own library folder.
std::vector<std::string> module_paths() {
    std::vector<std::string> paths;
    const std::string beside = program_folder();
    if (!beside.empty()) {
        paths.push_back(beside + MODULE_NAME);
        const std::string relative = DEMTILE_GDAL_MODULE_BESIDE;
        if (!relative.empty()) paths.push_back(beside + relative + "/" + MODULE_NAME);
    }
    const std::string installed = DEMTILE_GDAL_MODULE_DIR;
    if (!installed.empty() && std::find(paths.begin(), paths.end(), installed + "/" + MODULE_NAME) == paths.end())
        paths.push_back(installed + "/" + MODULE_NAME);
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
            // Lazy binding, as a program linked with libgdal has: resolving
            // every symbol of its hundred libraries at once costs 8 ms.
            void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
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

struct ProjectedRaster {
    const demtile_gdal_api* api = nullptr;
    std::shared_ptr<WindowReader> windows;
    demtile_gdal_raster* handle = nullptr;
    int width = 0, height = 0;
    ValueRule values;
    bool average = false;
    std::string name;
};

namespace {

constexpr double DEGREES_PER_POINT = 3.0 / 3600;
// A window of samples, at most, for the points of a row read together.
constexpr std::size_t WINDOW_SAMPLES = std::size_t{1} << 19;  // 4 MiB of doubles

std::string located(ProjectedRaster& raster, std::vector<double>& longitudes, std::vector<double>& latitudes,
                    std::vector<double>& columns, std::vector<double>& rows) {
    char why[WHY_SIZE] = {};
    columns.resize(longitudes.size());
    rows.resize(longitudes.size());
    if (raster.api->locate(raster.handle, longitudes.size(), longitudes.data(), latitudes.data(), columns.data(),
                           rows.data(), why, sizeof why) == 0)
        return "";
    return common::printable_text(why);
}

bool inside(const ProjectedRaster& raster, double column, double row) {
    return column >= 0 && row >= 0 && column <= raster.width - 1 && row <= raster.height - 1;
}

// The tile's own points of `cell` that lie on its edge: for a cell whose
// edge points all lie within the raster, so do the points within.
void edge_points(const TileCell& cell, std::vector<double>& longitudes, std::vector<double>& latitudes) {
    longitudes.clear();
    latitudes.clear();
    for (int k = 0; k < TILE_CELLS; ++k)
        for (int side = 0; side < 4; ++side) {
            const int row = side == 0 ? 0 : side == 1 ? TILE_CELLS - 1 : k;
            const int column = side == 2 ? 0 : side == 3 ? TILE_CELLS - 1 : k;
            latitudes.push_back(cell.south + row * DEGREES_PER_POINT);
            longitudes.push_back(cell.west + 1 - column * DEGREES_PER_POINT);
        }
}

std::string open_projected(ProjectedRaster& raster, GdalConversion& conversion, const CellChoice& choice) {
    char why[WHY_SIZE] = {};
    double box[4] = {};
    if (raster.api->extent(raster.handle, box, why, sizeof why) != 0) return common::printable_text(why);
    const double west = box[0], south = box[1], east = box[2] < box[0] ? box[2] + 360 : box[2], north = box[3];
    std::vector<double> longitudes, latitudes, columns, rows;
    const int south_low = std::max(-90, static_cast<int>(std::floor(south)) - 1);
    const int south_high = std::min(89, static_cast<int>(std::floor(north)));
    const int west_low = static_cast<int>(std::floor(west)) - 1, west_high = static_cast<int>(std::floor(east));
    for (int cell_south = south_high; cell_south >= south_low; --cell_south)
        for (int cell_west = west_low; cell_west <= west_high && cell_west <= west_low + 359; ++cell_west) {
            const TileCell cell{cell_south, ((cell_west + 180) % 360 + 360) % 360 - 180};
            if (!choice.holds(cell)) continue;
            edge_points(cell, longitudes, latitudes);
            if (std::string failed = located(raster, longitudes, latitudes, columns, rows); !failed.empty())
                return failed;
            std::size_t in = 0;
            for (std::size_t k = 0; k < columns.size(); ++k) if (inside(raster, columns[k], rows[k])) ++in;
            const bool whole = in == columns.size();
            // A raster within the cell, touching none of its edge.
            const bool within = west >= cell_west && east <= cell_west + 1 && south >= cell_south &&
                                north <= cell_south + 1;
            if (whole || (choice.partial && (in > 0 || within))) {
                conversion.cells.push_back(cell);
                conversion.partial.push_back(whole ? 0 : 1);
            }
        }
    if (conversion.cells.empty() && choice.limited) return "";
    if (conversion.cells.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "%.6g %c to %.6g %c and %.6g %c to %.6g %c", std::fabs(south),
                      south < 0 ? 'S' : 'N', std::fabs(north), north < 0 ? 'S' : 'N', std::fabs(west),
                      west < 0 ? 'W' : 'E', std::fabs(box[2]), box[2] < 0 ? 'W' : 'E');
        return std::string("a raster that covers no whole 1-degree cell: it spans ") + text;
    }
    conversion.grid = make_grid();
    if (conversion.grid == nullptr) return std::strerror(ENOMEM);
    return "";
}

// The bilinear mean at (column, row) of the window of samples `values`
// (`width` wide, from `left`, `top`), voids carrying no weight, rounded
// half away from zero; a point on a sample is that sample.
std::int32_t bilinear(const ProjectedRaster& raster, const std::vector<double>& window, int left, int top, int width,
                      double column, double row) {
    const int c0 = std::min(static_cast<int>(std::floor(column)), raster.width - 1);
    const int r0 = std::min(static_cast<int>(std::floor(row)), raster.height - 1);
    const double fx = column - c0, fy = row - r0;
    double sum = 0, weight = 0;
    for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 2; ++dc) {
            const double w = (dc == 0 ? 1 - fx : fx) * (dr == 0 ? 1 - fy : fy);
            if (w <= 0) continue;
            const double value = sample_elevation(
                window[static_cast<std::size_t>(r0 + dr - top) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(c0 + dc - left)],
                raster.values);
            if (std::isnan(value)) continue;
            sum += w * value;
            weight += w;
        }
    if (weight <= 0) return TILE_VOID;
    return static_cast<std::int32_t>(std::round(sum / weight));
}

// One row of points (`count` of them at `columns`, `rows` in the raster)
// into `out`: the points read a run at a time, each run's samples in one
// window of at most WINDOW_SAMPLES.
std::string sample_row(ProjectedRaster& raster, const std::vector<double>& columns, const std::vector<double>& rows,
                       std::int32_t* out, std::vector<double>& window) {
    const std::size_t count = columns.size();
    for (std::size_t k = 0; k < count;) {
        if (!inside(raster, columns[k], rows[k])) {
            out[k++] = TILE_VOID;
            continue;
        }
        int left = raster.width, right = -1, top = raster.height, bottom = -1;
        std::size_t end = k;
        while (end < count && inside(raster, columns[end], rows[end])) {
            const int c0 = static_cast<int>(std::floor(columns[end])), r0 = static_cast<int>(std::floor(rows[end]));
            const int l = std::min(left, c0), r = std::max(right, std::min(c0 + 1, raster.width - 1));
            const int t = std::min(top, r0), b = std::max(bottom, std::min(r0 + 1, raster.height - 1));
            if (end > k && static_cast<std::size_t>(r - l + 1) * static_cast<std::size_t>(b - t + 1) > WINDOW_SAMPLES)
                break;
            left = l, right = r, top = t, bottom = b;
            ++end;
        }
        const int width = right - left + 1, height = bottom - top + 1;
        window.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (std::string failed = raster.windows->read(left, top, width, height, window.data()); !failed.empty())
            return failed;
        for (; k < end; ++k) out[k] = bilinear(raster, window, left, top, width, columns[k], rows[k]);
    }
    return "";
}

// The mean of the samples whose centres lie within each point's 3" cell
// (the box of its corners in the raster), voids left out, rounded half
// away from zero; where none does (a raster coarser than 3"), the
// bilinear mean.
std::string average_row(ProjectedRaster& raster, const TileCell& cell, int grid_row, const std::vector<double>& columns,
                        const std::vector<double>& rows, std::int32_t* out, std::vector<double>& window) {
    std::vector<double> longitudes, latitudes, corner_columns, corner_rows;
    const double latitude = cell.south + grid_row * DEGREES_PER_POINT;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k <= PROFILE_POINTS; ++k) {
            latitudes.push_back(latitude + (side == 0 ? -0.5 : 0.5) * DEGREES_PER_POINT);
            longitudes.push_back(cell.west + 1 - (k - 0.5) * DEGREES_PER_POINT);
        }
    if (std::string failed = located(raster, longitudes, latitudes, corner_columns, corner_rows); !failed.empty())
        return failed;
    const std::size_t across = PROFILE_POINTS + 1;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        double low_c = INFINITY, high_c = -INFINITY, low_r = INFINITY, high_r = -INFINITY;
        for (const std::size_t at : {k, k + 1, across + k, across + k + 1}) {
            low_c = std::min(low_c, corner_columns[at]), high_c = std::max(high_c, corner_columns[at]);
            low_r = std::min(low_r, corner_rows[at]), high_r = std::max(high_r, corner_rows[at]);
        }
        const int left = std::max(0, static_cast<int>(std::ceil(low_c)));
        const int right = std::min(raster.width - 1, static_cast<int>(std::floor(high_c)));
        const int top = std::max(0, static_cast<int>(std::ceil(low_r)));
        const int bottom = std::min(raster.height - 1, static_cast<int>(std::floor(high_r)));
        if (!(std::isfinite(low_c) && std::isfinite(high_c) && std::isfinite(low_r) && std::isfinite(high_r)) ||
            left > right || top > bottom || !inside(raster, columns[k], rows[k])) {
            const std::vector<double> one_column{columns[k]}, one_row{rows[k]};
            if (std::string failed = sample_row(raster, one_column, one_row, out + k, window); !failed.empty())
                return failed;
            continue;
        }
        // The box's rows a band at a time, each at most WINDOW_SAMPLES.
        const int width = right - left + 1;
        const int band = static_cast<int>(std::max<std::size_t>(1, WINDOW_SAMPLES / static_cast<std::size_t>(width)));
        double sum = 0;
        std::size_t held = 0;
        for (int from = top; from <= bottom; from += band) {
            const int height = std::min(band, bottom - from + 1);
            window.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            if (std::string failed = raster.windows->read(left, from, width, height, window.data()); !failed.empty())
                return failed;
            for (const double stored : window) {
                const double value = sample_elevation(stored, raster.values);
                if (std::isnan(value)) continue;
                sum += value;
                ++held;
            }
        }
        out[k] = held == 0 ? TILE_VOID : static_cast<std::int32_t>(std::round(sum / static_cast<double>(held)));
    }
    return "";
}

GroupRead read_projected_cell(GdalConversion& conversion, std::size_t unit, const ProgressHook& progress) {
    GroupRead read;
    ProjectedRaster& raster = *conversion.raster;
    const TileCell& cell = conversion.cells[unit];
    ElevationGrid& grid = *conversion.grid;
    std::vector<double> longitudes(PROFILE_POINTS), latitudes(PROFILE_POINTS), columns, rows, window;
    std::vector<std::int32_t> values(PROFILE_POINTS);
    std::size_t voids = 0;
    for (int row = 0; row < PROFILE_POINTS; ++row) {
        if (progress) progress(PROFILE_POINTS - 1 - row);
        for (int column = 0; column < PROFILE_POINTS; ++column) {
            longitudes[static_cast<std::size_t>(column)] = cell.west + 1 - column * DEGREES_PER_POINT;
            latitudes[static_cast<std::size_t>(column)] = cell.south + row * DEGREES_PER_POINT;
        }
        if (std::string failed = located(raster, longitudes, latitudes, columns, rows); !failed.empty()) {
            read.refused = failed;
            return read;
        }
        std::string failed = raster.average ? average_row(raster, cell, row, columns, rows, values.data(), window)
                                            : sample_row(raster, columns, rows, values.data(), window);
        if (!failed.empty()) {
            CellRead& out = read.cells.emplace_back();
            out.bounds = cell_bounds(cell);
            out.grid = &grid;
            out.failed = failed;
            return read;
        }
        for (int column = 0; column < PROFILE_POINTS; ++column) {
            demtile::cell(grid, row, column) = values[static_cast<std::size_t>(column)];
            if (row < TILE_CELLS && column < TILE_CELLS && !inside(raster, columns[static_cast<std::size_t>(column)],
                                                                   rows[static_cast<std::size_t>(column)]))
                ++voids;
        }
    }
    if (conversion.partial[unit] != 0) read.warnings.push_back(written_in_part(cell, voids));
    CellRead& out = read.cells.emplace_back();
    out.bounds = cell_bounds(cell);
    out.grid = &grid;
    return read;
}

}  // namespace

std::size_t gdal_units(const GdalConversion& conversion) {
    return conversion.projected ? conversion.cells.size() : conversion.geographic.groups.size();
}

GroupRead read_gdal_unit(GdalConversion& conversion, std::size_t unit, const ProgressHook& progress) {
    if (!conversion.projected) {
        GroupRead read = read_cell_group(conversion.geographic, unit, progress);
        if (unit == 0)
            read.warnings.insert(read.warnings.begin(), conversion.geographic.warnings.begin(),
                                 conversion.geographic.warnings.end());
        return read;
    }
    GroupRead read = read_projected_cell(conversion, unit, progress);
    if (unit == 0) read.warnings.insert(read.warnings.begin(), conversion.warnings.begin(), conversion.warnings.end());
    return read;
}

std::string open_gdal_conversion(const std::string& path, GdalConversion& conversion, bool& opened,
                                 const CellChoice& choice, bool average) {
    opened = false;
    conversion = GdalConversion{};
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
    auto windows = std::make_shared<GdalWindows>(api, handle);
    ValueRule values;
    values.scale = info.scale;
    values.offset = info.offset;
    const SampleType type = sample_type_of(info.data_type, info.sample_bytes);
    if (info.has_nodata != 0) {
        values.has_void = true;
        values.void_value = type == SampleType::float32 ? static_cast<double>(static_cast<float>(info.nodata)) : info.nodata;
    }
    const std::string note = common::printable_text(info.unit_note);
    const std::string name = path.rfind("/vsi", 0) == 0 ? path : common::last_part(path);
    if (info.geographic == 0 || average) {
        conversion.projected = true;
        conversion.raster = std::make_shared<ProjectedRaster>();
        ProjectedRaster& raster = *conversion.raster;
        raster.api = api;
        raster.windows = windows;
        raster.handle = handle;
        raster.width = info.width;
        raster.height = info.height;
        raster.values = values;
        raster.average = average;
        raster.name = name;
        if (!note.empty()) conversion.warnings.push_back(note);
        return open_projected(raster, conversion, choice);
    }
    GeoTiffConversion& geographic = conversion.geographic;
    geographic.path = path;
    geographic.choice = choice;
    geographic.coarser_converted = true;
    GeoRaster& raster = geographic.raster;
    raster.windows = windows;
    raster.width = info.width;
    raster.height = info.height;
    raster.type = type;
    raster.tiled = true;
    raster.block_width = std::max(1, info.block_width);
    raster.block_height = std::max(1, info.block_height);
    raster.values = values;
    raster.missing = raster.values.has_void ? NAN : sample_elevation(0, raster.values);
    if (std::string refused = georeference(tags_of(info), raster.width, raster.height, raster.geometry);
        !refused.empty())
        return refused;
    if (std::string refused = plan_conversion(name, geographic); !refused.empty()) return refused;
    if (!note.empty()) geographic.warnings.push_back(note);
    return "";
}

}  // namespace demtile
