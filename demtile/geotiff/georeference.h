// Where a GeoTIFF's samples lie on the earth. This comes from its GeoTIFF
// tags: the model tie point and pixel scale (or a model transformation),
// and, from the key directory, the model type, raster type and angular unit.
//
// Positions are counted exactly, in whole units of 1/3600 arc-second. So
// "this tile point is that sample" is a comparison of integers. Every
// spacing the elevation products use (1/3", 1", 1.5", 2", 3", 4.5", 5", 6"
// and so on), and half of each, is a whole number of units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demtile {

constexpr std::int64_t UNITS_PER_SECOND = 3600;
constexpr std::int64_t UNITS_PER_DEGREE = 3600 * UNITS_PER_SECOND;
constexpr std::int64_t POINT_STEP_UNITS = 3 * UNITS_PER_SECOND;  // the tile's 3 arc-seconds

// The GeoTIFF tags as the file holds them. A missing tag is empty.
struct GeoTags {
    std::vector<double> tie_points;      // ModelTiepointTag (33922): I, J, K, X, Y, Z a point
    std::vector<double> pixel_scale;     // ModelPixelScaleTag (33550): X, Y, Z
    std::vector<double> transformation;  // ModelTransformationTag (34264): 4 x 4, row by row
    std::vector<std::uint16_t> keys;     // GeoKeyDirectoryTag (34735)
    std::vector<double> double_params;   // GeoDoubleParamsTag (34736): the keys' DOUBLE values
};

// The GeoKeys read here.
constexpr std::uint16_t GT_MODEL_TYPE = 1024;       // 1 projected, 2 geographic, 3 geocentric
constexpr std::uint16_t GT_RASTER_TYPE = 1025;      // 1 PixelIsArea, 2 PixelIsPoint
constexpr std::uint16_t GEOGRAPHIC_TYPE = 2048;     // the geographic CRS's EPSG code
constexpr std::uint16_t GEOG_PRIME_MERIDIAN = 2051;       // the prime meridian's EPSG code, 8901 Greenwich
constexpr std::uint16_t GEOG_ANGULAR_UNITS = 2054;        // 9102 degree
constexpr std::uint16_t GEOG_PRIME_MERIDIAN_LONG = 2061;  // a prime meridian's longitude from Greenwich (DOUBLE)
constexpr std::uint16_t PROJECTED_CS_TYPE = 3072;   // the projected CRS's EPSG code

// The key's value if the directory holds it as a single SHORT, else -1.
int geo_key(const std::vector<std::uint16_t>& keys, std::uint16_t key);
// Sets `value` to the key's value if the directory holds it as a single
// DOUBLE (in the GeoDoubleParamsTag). Returns false if it does not.
bool geo_key_double(const GeoTags& tags, std::uint16_t key, double& value);

// One axis of sample positions. Sample k lies at `first` + k x `step`
// units, for k from 0 to `count` - 1. Columns run along the longitude
// (east is positive), rows along the latitude. In a north-up raster the
// rows have a negative step.
struct RasterAxis {
    std::int64_t first = 0;
    std::int64_t step = 0;  // never 0
    int count = 0;
};

struct RasterGeometry {
    RasterAxis columns;  // longitude, east-positive
    RasterAxis rows;     // latitude
    bool point_registered = false;  // PixelIsPoint: the tie point names a sample, not a cell's corner
};

// Finds the geometry of a `width` x `height` raster from its tags.
// Returns "" and fills `geometry`, or returns why the raster is refused.
// A raster is refused when:
// - it is not in degrees of latitude and longitude (it is projected or
//   geocentric, uses another angular unit, or counts longitudes from a
//   prime meridian other than Greenwich);
// - it is rotated or sheared, or georeferenced by tie points alone;
// - its samples are not on a grid of whole units, or are closer than
//   0.01 arc-second;
// - it lies beyond the poles, or more than 540 degrees from Greenwich.
std::string georeference(const GeoTags& tags, int width, int height, RasterGeometry& geometry);

// Whether the tags say a coordinate system other than latitude and
// longitude in degrees from Greenwich (projected, another unit or prime
// meridian): a raster that GDAL may transform.
bool in_another_system(const GeoTags& tags);

// Longitudes wrap around. Moves `longitude` (in units, east positive) by
// whole turns into the columns' own range: from their westernmost sample
// eastward, less than one turn. This is needed because a raster may count
// longitudes from -180 to 180 or from 0 to 360 degrees, and because a
// tile's points at 180 degrees are the first column of a raster that
// begins at -180.
constexpr std::int64_t UNITS_PER_TURN = 360 * UNITS_PER_DEGREE;
std::int64_t longitude_on(const RasterAxis& columns, std::int64_t longitude);

// The samples' extent in degrees. Longitudes are from -180 to 180, so
// across the antimeridian `east` is less than `west`.
struct RasterExtent {
    double west, east, south, north;
};
RasterExtent sample_extent(const RasterGeometry& geometry);

}  // namespace demtile
