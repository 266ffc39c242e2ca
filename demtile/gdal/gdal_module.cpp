// The module itself: GDAL's C API behind demtile_gdal_api. Everything GDAL
// does for demtile is set here, once, before the first raster is opened:
// nothing a file holds may run code or reach the network, and GDAL's own
// configuration comes from this program, not from the environment.
#include "gdal/gdal_module.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// GDAL's block cache, at most; the program's own buffers are bounded apart.
constexpr GIntBig CACHE_BYTES = GIntBig{16} << 20;

// A file may name others that GDAL opens in turn (an MRF's data file, a
// dependent .aux), and one of them may be a FIFO or a device that never
// answers. So every open and read through GDAL is bounded: an alarm whose
// handler only notes it makes a blocked open or read fail with EINTR
// after WAIT_SECONDS. Reads of regular files are never cut by it.
constexpr unsigned WAIT_SECONDS = 20;
volatile sig_atomic_t waited_out = 0;
extern "C" void note_wait(int) { waited_out = 1; }

class WaitBound {
public:
    WaitBound() {
        waited_out = 0;
        alarm(WAIT_SECONDS);
    }
    ~WaitBound() { alarm(0); }
    WaitBound(const WaitBound&) = delete;
    WaitBound& operator=(const WaitBound&) = delete;
};

const char WAITED_TEXT[] = "a file it names did not answer within 20 s (a FIFO or a device, not a raster's file)";
// How deep virtual rasters may name other virtual rasters.
constexpr int VRT_DEPTH = 4;
// How many sources the virtual rasters of one input may name in all.
constexpr int VRT_SOURCES = 100000;
// How wide a kernel-filtered source's kernel may be, in samples.
constexpr int KERNEL_SIZE = 15;

struct Raster {
    GDALDatasetH dataset = nullptr;
    GDALRasterBandH band = nullptr;
    OGRCoordinateTransformationH from_wgs84 = nullptr;  // where points are transformed
    OGRCoordinateTransformationH to_wgs84 = nullptr;
    double inverse[6] = {};  // the geotransform's inverse
};

// WGS 84, longitude first, as every position here is given.
OGRSpatialReferenceH wgs84() {
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(system, 4326);
    OSRSetAxisMappingStrategy(system, OAMS_TRADITIONAL_GIS_ORDER);
    return system;
}

// Whether the transformation moves no point of the raster's area (NAD83
// and ETRS89 are WGS 84 to PROJ, within a meter): then its latitudes and
// longitudes are taken as they are.
bool moves_nothing(OGRCoordinateTransformationH transform, const double* box) {
    double x[3] = {box[0], (box[0] + box[2]) / 2, box[2]}, y[3] = {box[1], (box[1] + box[3]) / 2, box[3]};
    const double xs[3] = {x[0], x[1], x[2]}, ys[3] = {y[0], y[1], y[2]};
    int ok[3] = {};
    if (OCTTransformEx(transform, 3, x, y, nullptr, ok) == 0) return false;
    for (int k = 0; k < 3; ++k)
        if (ok[k] == 0 || std::fabs(x[k] - xs[k]) > 1e-9 || std::fabs(y[k] - ys[k]) > 1e-9) return false;
    return true;
}

void copy_text(char* into, std::size_t size, const std::string& text) {
    if (size == 0) return;
    const std::size_t count = std::min(size - 1, text.size());
    std::memcpy(into, text.data(), count);
    into[count] = '\0';
}

// GDAL's last error, kept by this handler where GDAL would print it. Some
// drivers break their messages into lines (the DTED driver's "... at offset
// 3428\nin DTED file.\n"); the message is shown on one line, so each line
// break is a space, and none ends it.
std::string last_error;
void keep_error(CPLErr level, CPLErrorNum, const char* text) {
    if (level < CE_Failure || !last_error.empty() || text == nullptr) return;
    for (const char* at = text; *at != '\0'; ++at) {
        const bool line_break = *at == '\n' || *at == '\r';
        if (!line_break) last_error += *at;
        else if (!last_error.empty() && last_error.back() != ' ') last_error += ' ';
    }
    while (!last_error.empty() && last_error.back() == ' ') last_error.pop_back();
}

// The environment's settings of GDAL, PROJ's network and the cloud
// services GDAL reads are dropped: a run does what its command line says,
// whatever the shell exported.
bool owned_by_gdal(const char* entry) {
    static const char* const PREFIXES[] = {"GDAL_", "CPL_", "OGR_", "OSR_", "VSI_", "AWS_", "GS_", "GOOGLE_",
                                           "AZURE_", "OSS_", "SWIFT_", "WEBHDFS_", "PROJ_NETWORK", "PROJ_USER_WRITABLE"};
    for (const char* prefix : PREFIXES)
        if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

void set_up(const demtile_gdal_setup* setup) {
    std::vector<std::string> dropped;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (owned_by_gdal(*entry)) dropped.emplace_back(*entry, std::strcspn(*entry, "="));
    for (const std::string& name : dropped) unsetenv(name.c_str());
    CPLSetErrorHandler(keep_error);
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    CPLSetConfigOption("GDAL_NUM_THREADS", "1");
    CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
    // A DTED profile whose checksum does not match is a read error, not
    // elevations (GDAL reads it unchecked by default).
    CPLSetConfigOption("DTED_VERIFY_CHECKSUM", "YES");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME",
                       setup != nullptr && setup->network_path != nullptr ? setup->network_path : "/nothing/");
    // The drivers whose datasets are services on the network.
    CPLSetConfigOption("GDAL_SKIP", "WMS WMTS WCS HTTP EEDA EEDAI PLMosaic DAAS OGCAPI STACTA STACIT NGW ESRIC "
                                    "Rasterlite MBTiles PostGISRaster");
    OSRSetPROJEnableNetwork(FALSE);
    GDALSetCacheMax64(CACHE_BYTES);
    struct sigaction wait_handler {};
    wait_handler.sa_handler = note_wait;
    sigemptyset(&wait_handler.sa_mask);
    sigaction(SIGALRM, &wait_handler, nullptr);  // no SA_RESTART: a blocked call ends
    GDALAllRegister();
}

bool is_vsi(const char* name) { return std::strncmp(name, "/vsi", 4) == 0; }

// Whether GDAL takes the file for a virtual raster: "<VRTDataset" within
// the first 1024 bytes, as GDAL's own test is, whatever precedes it (an
// XML declaration, a byte order mark, a comment) and whatever the name.
bool is_vrt_text(const std::string& path) {
    VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
    if (file == nullptr) return false;
    char head[1025] = {};
    const std::size_t got = VSIFReadL(head, 1, sizeof head - 1, file);
    VSIFCloseL(file);
    return got > 20 && std::strstr(head, "<VRTDataset") != nullptr;
}

// Whether the file lies in the kernel's or the devices' trees, whose
// "regular" files (/proc/self/mem) are no rasters.
bool in_system_tree(const std::string& path) {
    std::error_code error;
    const std::string resolved = std::filesystem::canonical(path, error).string();
    if (error) return false;
    for (const char* tree : {"/proc/", "/sys/", "/dev/"})
        if (resolved.compare(0, std::strlen(tree), tree) == 0) return true;
    return false;
}

// A virtual raster's sources (SourceFilename, and a warped raster's
// SourceDataset): each a regular file, no /vsi path, and nested virtual
// rasters at most VRT_DEPTH deep. "" or the refusal.
std::string check_vrt(const std::string& path, int depth, int& sources) {
    if (depth > VRT_DEPTH)
        return "a virtual raster (VRT) nested more than " + std::to_string(VRT_DEPTH) + " deep";
    CPLXMLNode* root = CPLParseXMLFile(path.c_str());
    if (root == nullptr) return "";  // not XML: GDAL's open says what it is
    std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string refused;
    std::vector<CPLXMLNode*> stack{root};
    while (!stack.empty() && refused.empty()) {
        CPLXMLNode* node = stack.back();
        stack.pop_back();
        for (; node != nullptr && refused.empty(); node = node->psNext) {
            if (node->eType != CXT_Element) continue;
            // A source's file: a band's (SourceFilename) or a warped
            // dataset's (SourceDataset).
            if (EQUAL(node->pszValue, "SourceFilename") || EQUAL(node->pszValue, "SourceDataset")) {
                const char* name = CPLGetXMLValue(node, nullptr, "");
                // GDAL takes an absolute name as it is, whatever relativeToVRT says.
                const bool relative =
                    CPLTestBool(CPLGetXMLValue(node, "relativeToVRT", "0")) && CPLIsFilenameRelative(name);
                std::string source = relative ? folder + name : name;
                if (++sources > VRT_SOURCES) {
                    refused = "a virtual raster (VRT) of more than " + std::to_string(VRT_SOURCES) + " sources";
                    break;
                }
                if (is_vsi(source.c_str())) {
                    refused = "a virtual raster (VRT) whose source \"" + source +
                              "\" is a virtual file system path (/vsi...); only files are read as sources";
                    break;
                }
                struct stat status {};
                if (stat(source.c_str(), &status) != 0) {
                    refused = "a virtual raster (VRT) whose source \"" + source + "\" cannot be found";
                    break;
                }
                if (!S_ISREG(status.st_mode)) {
                    refused = "a virtual raster (VRT) whose source \"" + source +
                              "\" is not a regular file (a FIFO, a device or a directory is never read as a source)";
                    break;
                }
                if (in_system_tree(source)) {
                    refused = "a virtual raster (VRT) whose source \"" + source +
                              "\" lies in /proc, /sys or /dev, which are never read as sources";
                    break;
                }
                // A VRT by its content, whatever its name.
                if (is_vrt_text(source)) refused = check_vrt(source, depth + 1, sources);
                continue;
            }
            // A kernel's cost is its samples for every sample of the band.
            if (EQUAL(node->pszValue, "Kernel") &&
                std::atoi(CPLGetXMLValue(node, "Size", "0")) > KERNEL_SIZE) {
                refused = "a virtual raster (VRT) whose kernel is " + std::string(CPLGetXMLValue(node, "Size", "")) +
                          " samples wide; kernels of at most " + std::to_string(KERNEL_SIZE) + " are read";
                break;
            }
            if (EQUAL(node->pszValue, "PixelFunctionCode")) {
                refused = "a virtual raster (VRT) that holds code (a pixel function); no code in a file is run";
                break;
            }
            if (node->psChild != nullptr) stack.push_back(node->psChild);
        }
    }
    CPLDestroyXMLNode(root);
    return refused;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The band's unit: "" for meters, the factor and a note for feet, or the
// refusal in `refused`.
double unit_factor(GDALRasterBandH band, std::string& note, std::string& refused) {
    const char* given = GDALGetRasterUnitType(band);
    const std::string unit = lower(given != nullptr ? given : "");
    if (unit.empty() || unit == "m" || unit == "metre" || unit == "meter" || unit == "metres" || unit == "meters")
        return 1;
    if (unit == "ft" || unit == "foot" || unit == "feet" || unit == "international foot") {
        note = "its elevations are in feet, converted to meters (x 0.3048)";
        return 0.3048;
    }
    if (unit == "us-ft" || unit == "us survey foot" || unit == "ftus" || unit == "us_survey_foot") {
        note = "its elevations are in US survey feet, converted to meters (x 1200/3937)";
        return 1200.0 / 3937.0;
    }
    refused = "a raster whose elevations are in \"" + std::string(given) +
              "\"; only elevations in meters or feet are converted";
    return 0;
}

std::string system_name(OGRSpatialReferenceH system) {
    const char* authority = OSRGetAuthorityName(system, nullptr);
    const char* code = OSRGetAuthorityCode(system, nullptr);
    const char* name = OSRGetName(system);
    std::string text = name != nullptr ? name : "a coordinate system of its own";
    if (authority != nullptr && code != nullptr) text += std::string(" (") + authority + " " + code + ")";
    return text;
}

// Where the raster's coordinate system is latitude and longitude in
// degrees from Greenwich.
bool in_degrees(OGRSpatialReferenceH system) {
    if (OSRIsGeographic(system) == 0) return false;
    char* unit = nullptr;
    const double radians = OSRGetAngularUnits(system, &unit);
    if (std::fabs(radians - 0.0174532925199433) > 1e-12) return false;
    return std::fabs(OSRGetPrimeMeridian(system, nullptr)) < 1e-9;
}

void close_raster(demtile_gdal_raster* handle);

int open_raster(const char* path, const demtile_gdal_setup* setup, demtile_gdal_raster** out, demtile_gdal_info* info,
                char* why, std::size_t why_size) {
    static const bool ready = (set_up(setup), true);
    (void)ready;
    last_error.clear();
    *out = nullptr;
    *info = demtile_gdal_info{};
    auto refuse = [&](const std::string& text) {
        copy_text(why, why_size, text);
        return -1;
    };
    if (is_vsi(path) && (setup == nullptr || setup->network_path == nullptr || std::strcmp(path, setup->network_path) != 0))
        return refuse("a virtual file system path (/vsi...) is read only where it is given on the command line");
    if (!is_vsi(path) && is_vrt_text(path)) {
        int sources = 0;
        if (std::string refused = check_vrt(path, 1, sources); !refused.empty()) {
            refuse(refused);
            return -2;
        }
    }
    const WaitBound bound;
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                                      nullptr, nullptr);
    if (dataset == nullptr && waited_out) return refuse(WAITED_TEXT);
    if (dataset == nullptr)
        return refuse(last_error.empty() ? "not a raster GDAL reads" : "not a raster GDAL reads: " + last_error);
    auto raster = new Raster{dataset, nullptr};
    auto fail = [&](const std::string& text) {
        close_raster(reinterpret_cast<demtile_gdal_raster*>(raster));
        refuse(text);
        return -2;
    };
    const GDALDriverH driver = GDALGetDatasetDriver(dataset);
    copy_text(info->driver, sizeof info->driver, driver != nullptr ? GDALGetDriverShortName(driver) : "");
    const int bands = GDALGetRasterCount(dataset);
    if (bands < 1) return fail("a raster of no bands (a container of subdatasets, perhaps): name one of them");
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    raster->band = band;
    const GDALColorInterp colour = GDALGetRasterColorInterpretation(band);
    const GDALDataType type = GDALGetRasterDataType(band);
    if (colour == GCI_PaletteIndex || GDALGetRasterColorTable(band) != nullptr)
        return fail("a raster of palette colors (an image, not elevations); only elevation rasters are converted");
    if (colour == GCI_RedBand || colour == GCI_GreenBand || colour == GCI_BlueBand || colour == GCI_AlphaBand ||
        (bands >= 3 && type == GDT_Byte))
        return fail("a raster of " + std::to_string(bands) +
                    " color bands (an image, not elevations); only elevation rasters are converted");
    if (type == GDT_Byte)
        return fail("a raster of 8-bit samples (a mask or an image, not elevations); only elevation rasters of "
                    "16 bits or more are converted");
    if (GDALDataTypeIsComplex(type) != 0) return fail("a raster of complex samples, not elevations");
    info->data_type = static_cast<int>(type);
    info->sample_bytes = GDALGetDataTypeSizeBytes(type);
    info->width = GDALGetRasterXSize(dataset);
    info->height = GDALGetRasterYSize(dataset);
    GDALGetBlockSize(band, &info->block_width, &info->block_height);

    OGRSpatialReferenceH system = GDALGetSpatialRef(dataset);
    if (system == nullptr || OSRIsLocal(system) != 0)
        return fail("a raster with no coordinate system; only rasters that say where they lie are converted");
    if (GDALGetGeoTransform(dataset, info->transform) != CE_None)
        return fail("a raster with no geotransform (georeferenced by control points, or not at all); only rasters on "
                    "a regular grid are converted");
    copy_text(info->system, sizeof info->system, system_name(system));
    {
        OGRSpatialReferenceH target = OSRClone(system);
        OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReferenceH source = wgs84();
        raster->from_wgs84 = OCTNewCoordinateTransformation(source, target);
        raster->to_wgs84 = OCTNewCoordinateTransformation(target, source);
        OSRDestroySpatialReference(source);
        OSRDestroySpatialReference(target);
    }
    if (raster->from_wgs84 == nullptr || raster->to_wgs84 == nullptr)
        return fail("a raster in " + system_name(system) + ", which PROJ cannot transform from WGS 84" +
                    (last_error.empty() ? "" : ": " + last_error));
    if (GDALInvGeoTransform(info->transform, raster->inverse) == 0)
        return fail("a raster whose geotransform has no inverse (a spacing of 0)");
    const double* t = info->transform;
    const double corner_x = t[0] + t[1] * info->width, corner_y = t[3] + t[5] * info->height;
    const double box[4] = {std::min(t[0], corner_x), std::min(t[3], corner_y), std::max(t[0], corner_x),
                           std::max(t[3], corner_y)};
    info->geographic = in_degrees(system) && moves_nothing(raster->to_wgs84, box) ? 1 : 0;
    // (A raster in latitude and longitude is held to the GeoTIFF's rules,
    // which allow a writer's rounding.)
    if (info->geographic == 0 && (t[2] != 0 || t[4] != 0 || t[1] == 0 || t[5] == 0))
        return fail("a rotated raster (its transformation turns or shears the grid); only rasters whose rows run "
                    "along the grid's axes are converted");

    std::string note, refused;
    const double factor = unit_factor(band, note, refused);
    if (!refused.empty()) return fail(refused);
    copy_text(info->unit_note, sizeof info->unit_note, note);
    int has = 0;
    info->nodata = GDALGetRasterNoDataValue(band, &has);
    info->has_nodata = has != 0 && !std::isnan(info->nodata) ? 1 : 0;
    int has_scale = 0, has_offset = 0;
    const double scale = GDALGetRasterScale(band, &has_scale), offset = GDALGetRasterOffset(band, &has_offset);
    info->scale = (has_scale != 0 ? scale : 1) * factor;
    info->offset = (has_offset != 0 ? offset : 0) * factor;
    if (info->scale == 0 || !std::isfinite(info->scale) || !std::isfinite(info->offset))
        return fail("a raster whose scale is 0 or whose scale or offset is no number; only rasters whose elevations "
                    "are a number of meters are converted");
    *out = reinterpret_cast<demtile_gdal_raster*>(raster);
    return 0;
}

int read_window(demtile_gdal_raster* handle, int x, int y, int width, int height, double* values, char* why,
                std::size_t why_size) {
    auto* raster = reinterpret_cast<Raster*>(handle);
    last_error.clear();
    const WaitBound bound;
    if (GDALRasterIO(raster->band, GF_Read, x, y, width, height, values, width, height, GDT_Float64, 0, 0) ==
        CE_None)
        return 0;
    copy_text(why, why_size,
              waited_out ? WAITED_TEXT : last_error.empty() ? "GDAL cannot read its samples" : "GDAL: " + last_error);
    return -1;
}

void close_raster(demtile_gdal_raster* handle) {
    auto* raster = reinterpret_cast<Raster*>(handle);
    if (raster == nullptr) return;
    if (raster->from_wgs84 != nullptr) OCTDestroyCoordinateTransformation(raster->from_wgs84);
    if (raster->to_wgs84 != nullptr) OCTDestroyCoordinateTransformation(raster->to_wgs84);
    GDALClose(raster->dataset);
    delete raster;
}

int locate(demtile_gdal_raster* handle, std::size_t count, const double* longitudes, const double* latitudes,
           double* columns, double* rows, char* why, std::size_t why_size) {
    auto* raster = reinterpret_cast<Raster*>(handle);
    last_error.clear();
    std::memcpy(columns, longitudes, count * sizeof(double));
    std::memcpy(rows, latitudes, count * sizeof(double));
    std::vector<int> ok(count, 0);
    OCTTransformEx(raster->from_wgs84, static_cast<int>(count), columns, rows, nullptr, ok.data());
    const double* g = raster->inverse;
    for (std::size_t k = 0; k < count; ++k) {
        if (ok[k] == 0) {
            columns[k] = rows[k] = NAN;
            continue;
        }
        const double x = columns[k], y = rows[k];
        // The geotransform names cells' corners: a sample's centre is half
        // a cell in.
        columns[k] = g[0] + g[1] * x + g[2] * y - 0.5;
        rows[k] = g[3] + g[4] * x + g[5] * y - 0.5;
    }
    (void)why;
    (void)why_size;
    return 0;
}

int extent(demtile_gdal_raster* handle, double* box, char* why, std::size_t why_size) {
    auto* raster = reinterpret_cast<Raster*>(handle);
    last_error.clear();
    double t[6];
    GDALGetGeoTransform(raster->dataset, t);
    const double x1 = t[0] + t[1] * GDALGetRasterXSize(raster->dataset);
    const double y1 = t[3] + t[5] * GDALGetRasterYSize(raster->dataset);
    if (OCTTransformBounds(raster->to_wgs84, std::min(t[0], x1), std::min(t[3], y1), std::max(t[0], x1),
                           std::max(t[3], y1), &box[0], &box[1], &box[2], &box[3], 21) != 0)
        return 0;
    copy_text(why, why_size, last_error.empty() ? "PROJ cannot transform its extent" : "PROJ: " + last_error);
    return -1;
}

const char* release() { return GDALVersionInfo("RELEASE_NAME"); }

const demtile_gdal_api API = {DEMTILE_GDAL_VERSION, sizeof(demtile_gdal_api), release, open_raster, read_window,
                              close_raster, locate, extent};

}  // namespace

extern "C" __attribute__((visibility("default"))) const demtile_gdal_api* demtile_gdal_entry(std::uint32_t version) {
    return version == DEMTILE_GDAL_VERSION ? &API : nullptr;
}
