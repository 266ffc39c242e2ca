#include "geotiff/georeference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace demtile {

int geo_key(const std::vector<std::uint16_t>& keys, std::uint16_t key) {
    // The directory is a header of four SHORTs (version, revision, minor
    // revision, number of keys), then four SHORTs for each key: its ID,
    // where its value is kept (0 means in the entry itself), its count,
    // and its value.
    if (keys.size() < 4) return -1;
    const std::size_t count = std::min<std::size_t>(keys[3], (keys.size() - 4) / 4);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t* entry = &keys[4 + 4 * k];
        if (entry[0] == key) return entry[1] == 0 && entry[2] == 1 ? entry[3] : -1;
    }
    return -1;
}

bool geo_key_double(const GeoTags& tags, std::uint16_t key, double& value) {
    const std::vector<std::uint16_t>& keys = tags.keys;
    if (keys.size() < 4) return false;
    const std::size_t count = std::min<std::size_t>(keys[3], (keys.size() - 4) / 4);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t* entry = &keys[4 + 4 * k];
        if (entry[0] != key) continue;
        if (entry[1] != 34736 || entry[2] != 1 || entry[3] >= tags.double_params.size()) return false;
        value = tags.double_params[entry[3]];
        return true;
    }
    return false;
}

namespace {

constexpr int PROJECTED = 1, GEOGRAPHIC = 2, GEOCENTRIC = 3;
constexpr int PIXEL_IS_AREA = 1, PIXEL_IS_POINT = 2;
constexpr int USER_DEFINED = 32767;
constexpr double LARGEST_DEGREES = 10000;  // beyond this no position is a latitude or longitude
constexpr double LARGEST_LATITUDE = 90;
constexpr double LARGEST_LONGITUDE = 540;  // a turn and a half of Greenwich, east or west
constexpr std::int64_t FINEST_STEP = UNITS_PER_SECOND / 100;  // samples at least 0.01" apart

const char IN_DEGREES[] = "only rasters in latitude and longitude are converted";

std::string angular_unit_name(int unit) {
    switch (unit) {
    case 9101: return "radians";
    case 9103: return "arc-minutes";
    case 9104: return "arc-seconds";
    case 9105: return "grads";
    case 9106: return "gons";
    case 9107: case 9108: return "degrees, minutes and seconds";
    default: return "angular unit " + std::to_string(unit);
    }
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The prime meridians of the EPSG registry other than Greenwich (8901),
// with their longitudes east of Greenwich in degrees.
struct PrimeMeridian {
    int code;
    const char* name;
    double degrees;
};
constexpr PrimeMeridian PRIME_MERIDIANS[] = {
    {8902, "Lisbon", -9.13190611}, {8903, "Paris", 2.33722917},      {8904, "Bogota", -74.0809167},
    {8905, "Madrid", -3.687375},   {8906, "Rome", 12.4523333},       {8907, "Bern", 7.43958333},
    {8908, "Jakarta", 106.807719}, {8909, "Ferro", -17.6666667},     {8910, "Brussels", 4.367975},
    {8911, "Stockholm", 18.0582778}, {8912, "Athens", 23.7163375},   {8913, "Oslo", 10.7229167},
    {8914, "Paris", 2.33720833},
};
// The registry's geographic coordinate systems that count longitudes from
// one of those meridians, as (system code, meridian code). They are
// needed because a file may name the system alone.
constexpr std::pair<int, int> SYSTEMS_OFF_GREENWICH[] = {
    {4801, 8907}, {4802, 8904}, {4803, 8902}, {4804, 8908}, {4805, 8909}, {4806, 8906}, {4807, 8903},
    {4808, 8908}, {4809, 8910}, {4810, 8903}, {4811, 8903}, {4813, 8908}, {4814, 8911}, {4815, 8912},
    {4816, 8903}, {4817, 8913}, {4818, 8909}, {4819, 8903}, {4820, 8908}, {4821, 8903}, {4901, 8914},
    {4902, 8903}, {4903, 8905}, {4904, 8902}, {5229, 8909}, {8042, 8909}, {8043, 8909},
};
constexpr int GREENWICH = 8901;

const char FROM_GREENWICH[] = "only rasters whose longitudes are counted from Greenwich are converted";

std::string from_greenwich(double degrees) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g degrees %s of Greenwich", std::fabs(degrees), degrees < 0 ? "west" : "east");
    return text;
}

// Returns "" if the raster counts its longitudes from Greenwich, else the
// refusal. Such a raster is refused rather than shifted. A meridian's
// longitude is only as precise as the file or the registry gives it. And
// a raster that old is best reprojected by a tool that also knows its
// datum.
std::string prime_meridian(const GeoTags& tags) {
    auto refusal = [](const std::string& meridian, const std::string& which) {
        return "a raster whose longitudes are counted from " + meridian + which + "; " + FROM_GREENWICH;
    };
    int meridian = geo_key(tags.keys, GEOG_PRIME_MERIDIAN);
    std::string which = " (prime meridian EPSG " + std::to_string(meridian) + ")";
    if (meridian < 0 || meridian == USER_DEFINED) {
        const int code = geo_key(tags.keys, GEOGRAPHIC_TYPE);
        for (const auto& [system, its_meridian] : SYSTEMS_OFF_GREENWICH)
            if (system == code) {
                meridian = its_meridian;
                which = " (the prime meridian of EPSG " + std::to_string(code) + ")";
            }
    }
    if (meridian >= 0 && meridian != GREENWICH && meridian != USER_DEFINED) {
        for (const PrimeMeridian& known : PRIME_MERIDIANS)
            if (known.code == meridian)
                return refusal(std::string("the meridian of ") + known.name + ", " + from_greenwich(known.degrees), which);
        return refusal("another meridian than Greenwich's", which);
    }
    double longitude = 0;
    if (!geo_key_double(tags, GEOG_PRIME_MERIDIAN_LONG, longitude) || longitude == 0) return "";
    for (const PrimeMeridian& known : PRIME_MERIDIANS)
        if (std::fabs(longitude - known.degrees) < 1e-6)
            return refusal(std::string("the meridian of ") + known.name + ", " + from_greenwich(longitude), "");
    return refusal("a prime meridian " + from_greenwich(longitude), "");
}

// The geographic systems whose latitudes and longitudes PROJ takes as
// WGS 84's (within a meter): WGS 84, NAD83 and its realizations, ETRS89,
// GDA94, NZGD2000. A file that names none (or a system of its own) is
// taken as WGS 84.
constexpr int AS_WGS84[] = {4326, 4269, 4152, 4617, 4759, 6318, 4258, 4283, 4167};

// "" where the raster's datum is WGS 84's, else the refusal: its points
// are transformed through GDAL, which applies the datum's shift (NAD27's
// is tens of meters).
std::string datum(const GeoTags& tags) {
    const int code = geo_key(tags.keys, GEOGRAPHIC_TYPE);
    if (code < 0 || code == USER_DEFINED) return "";
    for (const int known : AS_WGS84)
        if (known == code) return "";
    return "a raster in latitude and longitude on another datum than WGS 84's (EPSG " + std::to_string(code) +
           "), which demtile converts only through GDAL, with the datum's shift";
}

// Checks the model's coordinate system. Returns "" if it is latitude and
// longitude in degrees from Greenwich, else the refusal.
std::string coordinate_system(const GeoTags& tags) {
    if (tags.keys.empty())
        return tags.tie_points.empty() && tags.transformation.empty()
                   ? "a TIFF without georeferencing (no GeoTIFF tags); only GeoTIFF elevation rasters are converted"
                   : std::string("a raster that does not say its coordinate system (no GeoTIFF key directory); ") +
                         IN_DEGREES;
    int model = geo_key(tags.keys, GT_MODEL_TYPE);
    const int projected_cs = geo_key(tags.keys, PROJECTED_CS_TYPE);
    if (model < 0 && projected_cs > 0) model = PROJECTED;
    if (model < 0 && geo_key(tags.keys, GEOGRAPHIC_TYPE) > 0) model = GEOGRAPHIC;
    switch (model) {
    case GEOGRAPHIC: break;
    case PROJECTED:
        return (projected_cs > 0 && projected_cs != USER_DEFINED
                    ? "a projected raster (EPSG " + std::to_string(projected_cs) + ")"
                    : std::string("a projected raster (in a projection of its own)")) +
               "; " + IN_DEGREES;
    case GEOCENTRIC: return std::string("a geocentric raster; ") + IN_DEGREES;
    case -1: return std::string("a raster that does not say its coordinate system (no model type key); ") + IN_DEGREES;
    default: return "a raster of model type " + std::to_string(model) + "; " + IN_DEGREES;
    }
    if (std::string refused = prime_meridian(tags); !refused.empty()) return refused;
    if (std::string refused = datum(tags); !refused.empty()) return refused;
    const int unit = geo_key(tags.keys, GEOG_ANGULAR_UNITS);
    if (unit >= 0 && unit != 9102 && unit != 9122)  // degree, and degree as its supplier represents it
        return "a raster in " + angular_unit_name(unit) + "; only rasters in degrees are converted";
    return "";
}

// How far a raster may stray, over its extent, from the grid it is taken
// to be on: a hundredth of a sample spacing, or half a unit if that is
// more. Writers round their spacings and origins (to 0.000277778 for one
// second, for example). No sample is misplaced by this: each is taken
// where the grid puts it, at most a hundredth of a step from where the
// file puts it.
double allowed_stray(std::int64_t step) { return std::max(0.5, static_cast<double>(std::abs(step)) / 100); }

// A spacing in degrees, as whole units. Returns 0 if it is not a whole
// number of units: the samples would stray from the units' grid by more
// than is allowed over the axis.
std::int64_t whole_units(double degrees, int count) {
    const double units = degrees * static_cast<double>(UNITS_PER_DEGREE);
    if (!std::isfinite(units) || std::fabs(degrees) > LARGEST_DEGREES) return 0;
    const double nearest = std::round(units);
    if (nearest == 0) return 0;
    const auto step = static_cast<std::int64_t>(nearest);
    if (std::fabs(units - nearest) * std::max(1, count - 1) > allowed_stray(step)) return 0;
    return step;
}

// The first sample's position in whole units. If the position is within
// the allowed stray of the grid of half steps, it is put on that grid.
// That is where an area-registered raster's cell centres fall, and a
// point-registered raster's samples, when their corners or samples lie on
// whole steps. Otherwise it goes to the nearest unit (a unit is a few
// millimetres on the ground).
std::int64_t first_position(double units, std::int64_t step) {
    const std::int64_t half = std::abs(step) % 2 == 0 ? std::abs(step) / 2 : std::abs(step);
    const double on_grid = std::round(units / static_cast<double>(half)) * static_cast<double>(half);
    if (std::fabs(units - on_grid) <= allowed_stray(step)) return static_cast<std::int64_t>(on_grid);
    return std::llround(units);
}

// Returns "" if the samples lie at real latitudes and longitudes, else
// the refusal with their extent. Latitudes must be within 90 degrees of
// the equator. Longitudes must be within a turn and a half (540 degrees)
// of Greenwich either way. That allows every way of counting them: from
// -180 to 180, from 0 to 360, across the antimeridian from 170 to 190 or
// from -190 to -170, across Greenwich from 359 to 361. It does not allow a
// longitude many turns away (5000 degrees east is no place). This is done
// in floating point, before any position is counted in units, so the
// raster's far edge cannot overflow them.
std::string extent_refusal(const RasterGeometry& geometry) {
    const double degree = static_cast<double>(UNITS_PER_DEGREE);
    auto span = [&](const RasterAxis& axis, double& low, double& high) {
        const double first = static_cast<double>(axis.first) / degree;
        const double last = first + static_cast<double>(axis.count - 1) * static_cast<double>(axis.step) / degree;
        low = std::min(first, last);
        high = std::max(first, last);
    };
    double west, east, south, north;
    span(geometry.columns, west, east);
    span(geometry.rows, south, north);
    auto degrees = [](double value, char positive, char negative) {
        char text[48];
        std::snprintf(text, sizeof text, "%.9g %c", std::fabs(value), value < 0 ? negative : positive);
        return std::string(text);
    };
    const std::string extent = degrees(south, 'N', 'S') + " to " + degrees(north, 'N', 'S') + " and " +
                               degrees(west, 'E', 'W') + " to " + degrees(east, 'E', 'W');
    if (south < -LARGEST_LATITUDE || north > LARGEST_LATITUDE)
        return "a raster whose samples span " + extent + ", beyond the poles: latitudes from 90 S to 90 N are converted";
    if (west < -LARGEST_LONGITUDE || east > LARGEST_LONGITUDE)
        return "a raster whose samples span " + extent +
               ": longitudes from 540 W to 540 E are converted (a turn and a half of Greenwich: from -180 to 180, "
               "from 0 to 360, across the antimeridian)";
    return "";
}

}  // namespace

bool in_another_system(const GeoTags& tags) { return !tags.keys.empty() && !coordinate_system(tags).empty(); }

std::string georeference(const GeoTags& tags, int width, int height, RasterGeometry& geometry) {
    if (std::string refused = coordinate_system(tags); !refused.empty()) return refused;

    // The model position of raster position (i, j), in degrees:
    // x = a i + b j + c, y = d i + e j + f.
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    if (tags.transformation.size() >= 16) {
        const std::vector<double>& m = tags.transformation;
        a = m[0], b = m[1], c = m[3], d = m[4], e = m[5], f = m[7];
    } else if (tags.tie_points.size() >= 6 && tags.pixel_scale.size() >= 2) {
        const std::vector<double>& t = tags.tie_points;
        a = tags.pixel_scale[0];
        e = -tags.pixel_scale[1];
        c = t[3] - t[0] * a;
        f = t[4] - t[1] * e;
    } else if (tags.tie_points.size() >= 12) {
        return "a raster georeferenced by " + std::to_string(tags.tie_points.size() / 6) +
               " tie points and no pixel scale; only rasters on a regular grid of latitude and longitude are converted";
    } else {
        return "a raster without a tie point and pixel scale or a transformation; only georeferenced rasters are converted";
    }
    for (double value : {a, b, c, d, e, f})
        if (!std::isfinite(value) || std::fabs(value) > LARGEST_DEGREES)
            return std::string("a raster whose positions are not latitudes and longitudes; ") + IN_DEGREES;

    // Terms that turn the raster by less than half a unit over its extent
    // are the writer's rounding. Anything more is a rotation or a shear.
    const double units = static_cast<double>(UNITS_PER_DEGREE);
    if (std::fabs(b) * units * height > 0.5 || std::fabs(d) * units * width > 0.5)
        return "a rotated raster (its transformation turns or shears the grid); only rasters whose rows run along "
               "the parallels are converted";

    const int raster_type = geo_key(tags.keys, GT_RASTER_TYPE);
    if (raster_type >= 0 && raster_type != PIXEL_IS_AREA && raster_type != PIXEL_IS_POINT)
        return "a raster of raster type " + std::to_string(raster_type) +
               " (1, PixelIsArea, and 2, PixelIsPoint, are known)";
    geometry.point_registered = raster_type == PIXEL_IS_POINT;
    // A sample stands for the point at its cell's centre. That is raster
    // position (i + 1/2, j + 1/2) if the raster's positions name cell
    // corners, and (i, j) if they name the samples themselves.
    const double centre = geometry.point_registered ? 0 : 0.5;

    geometry.columns.count = width;
    geometry.rows.count = height;
    geometry.columns.step = whole_units(a, width);
    geometry.rows.step = whole_units(e, height);
    if (geometry.columns.step == 0 || geometry.rows.step == 0)
        return "a raster whose samples are " + number(std::fabs(a) * 3600) + " x " + number(std::fabs(e) * 3600) +
               " arc-seconds apart, off a grid of 1/3600 arc-second by more than a hundredth of a sample over the "
               "raster; only rasters on such a grid are converted";
    // No product's samples are closer than 3DEP's 1/9 arc-second (3 m). A
    // raster of 1-meter lidar in degrees is at 1/30" (0.03"). Anything
    // finer than a hundredth of a second (30 cm) is not an elevation
    // raster. Together with the extent's bounds, this keeps a raster
    // within 388,800,001 samples across and 64,800,001 down.
    const std::int64_t finest = std::min(std::abs(geometry.columns.step), std::abs(geometry.rows.step));
    if (finest < FINEST_STEP)
        return "a raster whose samples are " + number(std::fabs(a) * 3600) + " x " + number(std::fabs(e) * 3600) +
               " arc-seconds apart, finer than any elevation product's: samples at least 0.01 arc-second apart are "
               "converted";
    // Place the first sample on the grid's own steps.
    geometry.columns.first = first_position(c * units + static_cast<double>(geometry.columns.step) * centre,
                                            geometry.columns.step);
    geometry.rows.first = first_position(f * units + static_cast<double>(geometry.rows.step) * centre, geometry.rows.step);
    return extent_refusal(geometry);
}

namespace {

std::int64_t lowest(const RasterAxis& axis) { return std::min(axis.first, axis.first + (axis.count - 1) * axis.step); }
std::int64_t highest(const RasterAxis& axis) { return std::max(axis.first, axis.first + (axis.count - 1) * axis.step); }

// Moves `value` by whole turns into [from, from + one turn).
std::int64_t within_a_turn(std::int64_t value, std::int64_t from) {
    const std::int64_t past = (value - from) % UNITS_PER_TURN;
    return from + (past < 0 ? past + UNITS_PER_TURN : past);
}

}  // namespace

std::int64_t longitude_on(const RasterAxis& columns, std::int64_t longitude) {
    return within_a_turn(longitude, lowest(columns));
}

RasterExtent sample_extent(const RasterGeometry& geometry) {
    const double degree = static_cast<double>(UNITS_PER_DEGREE);
    const std::int64_t west = within_a_turn(lowest(geometry.columns), -180 * UNITS_PER_DEGREE);
    std::int64_t east = west + (highest(geometry.columns) - lowest(geometry.columns));
    if (east > 180 * UNITS_PER_DEGREE) east = within_a_turn(east, -180 * UNITS_PER_DEGREE);
    return {static_cast<double>(west) / degree, static_cast<double>(east) / degree,
            static_cast<double>(lowest(geometry.rows)) / degree, static_cast<double>(highest(geometry.rows)) / degree};
}

}  // namespace demtile
