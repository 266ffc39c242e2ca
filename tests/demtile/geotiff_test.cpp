// GeoTIFF elevation rasters as the providers publish them (Copernicus
// GLO-30 and GLO-90, ASTER GDEM, USGS 3DEP), written by GDAL from a known
// ground. The tile each should give is worked out independently by the
// fixture script, which reads the raster back through GDAL: each point the
// sample on it, or the bilinear mean of the samples around it without the
// voids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "input/elevation_input.h"
#include "geotiff/geotiff.h"
#include "geotiff/georeference.h"
#include "process.h"
#include "demtile_tests.h"
#include "tile/bounds.h"

namespace {

using namespace demtile;

// The number in the name is not the product's: the 3" tiles (GLO-90) carry 30 in this place, and
// the 1" ones (GLO-30), further down, carry 10.
const std::string COPERNICUS_90 = "Copernicus_DSM_COG_30_";
// The corner comes as the file name spells it, its south-west degree with the zero minutes:
// "N34_00_W078_00" gives "Copernicus_DSM_COG_30_N34_00_W078_00_DEM.tif". The program finds
// neighbours by such names, so a test's files have to be spelled exactly so.
std::string copernicus(const std::string& product, const char* corner) { return product + corner + "_DEM.tif"; }

// A GLO-90 tile (1200 x 1200 at 3", point-registered, its first sample on
// the north-west whole degree) of the cell at (south, west).
void glo90(const std::string& path, int south, int west) {
    // Rows run south from the north edge, so y0 is south + 1. The last of 1200 samples lies 1199 *
    // 3" = 3597" from the first, one step short of the east and south edges; those edges can come
    // from the neighbours' first column and row alone. No voids are asked for, so a void point in
    // a tile made from these files means a neighbour that was not read.
    geotiff_raster(path, {"--x0=" + std::to_string(west) + "*D", "--y0=" + std::to_string(south + 1) + "*D", "--dx=3*S",
                  "--dy=3*S", "--cols", "1200", "--rows", "1200", "--co", "COMPRESS=DEFLATE", "--co", "PREDICTOR=3",
                  "--co", "TILED=YES", "--co", "BLOCKXSIZE=256", "--co", "BLOCKYSIZE=256"});
}

}  // namespace

// ---- The rules, part by part -------------------------------------------------

TEST(GeoTiffRules, KnownByTheFirstBytes) {
    // The first two bytes give the byte order, and the next two the number 42 (classic) or 43
    // (BigTIFF) written in that order. So the same number sits in the third byte after "II" and in
    // the fourth after "MM".
    const unsigned char classic_little[] = {'I', 'I', 42, 0}, classic_big[] = {'M', 'M', 0, 42};
    const unsigned char big_little[] = {'I', 'I', 43, 0}, big_big[] = {'M', 'M', 0, 43};
    // Read in the little-endian order that "II" announces, the bytes 0, 42 are 42 * 256 = 10752,
    // neither 42 nor 43. The second array stands for a text file that opens with blanks.
    const unsigned char wrong_order[] = {'I', 'I', 0, 42}, dem[] = {' ', ' ', ' ', ' '};
    EXPECT_EQ(file_signature(classic_little, 4), FileKind::tiff);
    EXPECT_EQ(file_signature(classic_big, 4), FileKind::tiff);
    EXPECT_EQ(file_signature(big_little, 4), FileKind::bigtiff);
    EXPECT_EQ(file_signature(big_big, 4), FileKind::bigtiff);
    EXPECT_EQ(file_signature(wrong_order, 4), FileKind::none);
    EXPECT_EQ(file_signature(dem, 4), FileKind::none);
    // The right bytes, but one too few: the number is not complete without its fourth byte, so a
    // file this short is not taken for a TIFF.
    EXPECT_EQ(file_signature(classic_little, 3), FileKind::none);
}

namespace {

// A key directory of geographic (or projected) keys.
std::vector<std::uint16_t> keys(std::vector<std::pair<std::uint16_t, std::uint16_t>> entries) {
    // The directory opens with four shorts: version 1, revision 1.0 and the count of keys. The
    // count is element 3, and a test that appends a key by hand has to raise it too, or the
    // appended key lies outside the directory.
    std::vector<std::uint16_t> directory = {1, 1, 0, static_cast<std::uint16_t>(entries.size())};
    // Four shorts a key: its id, 0 for a value held in the entry itself, a count of 1, and the
    // value. Keys whose value lies in another tag (a double, say) cannot be made here.
    for (auto [key, value] : entries) directory.insert(directory.end(), {key, 0, 1, value});
    return directory;
}

}  // namespace

// Runs in two halves: tags that must give a grid, compared in whole units (1/3600 of an
// arc-second, so 3600 to a second) without any tolerance, and then tags that must be refused, each
// with its full text. Later tags are copies of earlier ones with one thing changed, so a change to
// `copernicus`, `usgs` or `transformed` reaches the cases made from them.
TEST(GeoTiffRules, GeoreferencingFromTheTags) {
    const double second = 1.0 / 3600;
    // Copernicus: point-registered, the tie point on the first sample.
    GeoTags copernicus;
    // Model type 2 is geographic, and raster type 2 says that the tie point names a sample itself,
    // not the corner of a cell.
    copernicus.keys = keys({{GT_MODEL_TYPE, 2}, {GT_RASTER_TYPE, 2}, {GEOGRAPHIC_TYPE, 4326}});
    // Column, row and height in the raster, then the longitude, latitude and height they lie at:
    // sample (0, 0) is at 78 W, 35 N.
    copernicus.tie_points = {0, 0, 0, -78, 35, 0};
    copernicus.pixel_scale = {second, second, 0};
    RasterGeometry geometry;
    ASSERT_EQ(georeference(copernicus, 3600, 3600, geometry), "");
    EXPECT_EQ(geometry.columns.first, -78 * UNITS_PER_DEGREE);
    EXPECT_EQ(geometry.columns.step, UNITS_PER_SECOND);
    EXPECT_EQ(geometry.rows.first, 35 * UNITS_PER_DEGREE);
    // The pixel scale is positive both ways in the tag, while the rows run south: the step of the
    // row axis comes out negative.
    EXPECT_EQ(geometry.rows.step, -UNITS_PER_SECOND);
    EXPECT_TRUE(geometry.point_registered);

    // 3DEP: area-registered, 6 cells beyond the degree; the same sample
    // centres from a pure scale-and-translate transformation.
    GeoTags usgs;
    // Raster type 1: the tie point is the north-west corner of the first cell, so its centre is
    // half a cell further in. With 3600 units to a second, the first column is at -78 degrees -
    // 21600 + 1800 = 19800 units west of the degree, and the first row is 19800 units north of 35.
    usgs.keys = keys({{GT_MODEL_TYPE, 2}, {GT_RASTER_TYPE, 1}, {GEOGRAPHIC_TYPE, 4269}, {GEOG_ANGULAR_UNITS, 9102}});
    usgs.tie_points = {0, 0, 0, -78 - 6 * second, 35 + 6 * second, 0};
    usgs.pixel_scale = {second, second, 0};
    ASSERT_EQ(georeference(usgs, 3612, 3612, geometry), "");
    EXPECT_EQ(geometry.columns.first, -78 * UNITS_PER_DEGREE - 6 * UNITS_PER_SECOND + UNITS_PER_SECOND / 2);
    EXPECT_EQ(geometry.rows.first, 35 * UNITS_PER_DEGREE + 6 * UNITS_PER_SECOND - UNITS_PER_SECOND / 2);
    GeoTags transformed = usgs;
    transformed.tie_points.clear();
    transformed.pixel_scale.clear();
    // A 4 x 4 matrix, row by row: longitude = m[0] * column + m[1] * row + m[3], latitude = m[4] *
    // column + m[5] * row + m[7]. The tie points and the scale are cleared above, so the matrix
    // alone has to give the grid. Its row step is negative already, unlike the pixel scale.
    transformed.transformation = {second, 0, 0, -78 - 6 * second, 0, -second, 0, 35 + 6 * second,
                                  0,      0, 0, 0,                0, 0,       0, 1};
    RasterGeometry same;
    ASSERT_EQ(georeference(transformed, 3612, 3612, same), "");
    EXPECT_EQ(same.columns.first, geometry.columns.first);
    EXPECT_EQ(same.rows.first, geometry.rows.first);
    EXPECT_EQ(same.rows.step, geometry.rows.step);

    // As writers round them: a second as 0.000277778 (9 cm over a tile), a
    // 3DEP corner to 6 decimals (4 units). Within a hundredth of a sample
    // over the raster, the grid is taken.
    GeoTags rounded = copernicus;
    // 0.000277778 degrees is 1.0000008", which strays by 0.0029" over 3600 samples: about 10
    // units, where a hundredth of a 1" sample is 36. The step is therefore taken as exactly one
    // second. One digit fewer, in `drifting` below, strays by 104 units and is refused.
    rounded.pixel_scale = {0.000277778, 0.000277778, 0};
    RasterGeometry on_grid;
    ASSERT_EQ(georeference(rounded, 3600, 3600, on_grid), "");
    EXPECT_EQ(on_grid.columns.step, UNITS_PER_SECOND);
    EXPECT_EQ(on_grid.rows.step, -UNITS_PER_SECOND);
    EXPECT_EQ(on_grid.columns.first, -78 * UNITS_PER_DEGREE);
    EXPECT_EQ(on_grid.rows.first, 35 * UNITS_PER_DEGREE);
    GeoTags rounded_corner = usgs;
    // Both corners are some 4 units off, again under 36, so the first sample is drawn to the same
    // half second as with the unrounded corner.
    rounded_corner.tie_points = {0, 0, 0, -78.001667, 35.001667, 0};
    ASSERT_EQ(georeference(rounded_corner, 3612, 3612, on_grid), "");
    EXPECT_EQ(on_grid.columns.first, geometry.columns.first);
    EXPECT_EQ(on_grid.rows.first, geometry.rows.first);
    // Off the half steps by more: a grid of its own, to the nearest unit.
    GeoTags own_grid = copernicus;
    // A quarter of a second is 900 units, far beyond the 36 that are put down to rounding. The
    // raster is not refused for it: it keeps its first column where it is, while the step is still
    // a whole second.
    own_grid.tie_points = {0, 0, 0, -78 + 0.25 / 3600, 35, 0};
    ASSERT_EQ(georeference(own_grid, 3600, 3600, on_grid), "");
    EXPECT_EQ(on_grid.columns.first, -78 * UNITS_PER_DEGREE + UNITS_PER_SECOND / 4);
    // Greenwich, said outright.
    GeoTags greenwich = copernicus;
    greenwich.keys = keys({{GT_MODEL_TYPE, 2}, {GEOGRAPHIC_TYPE, 4326}, {GEOG_PRIME_MERIDIAN, 8901}});
    // The key appended below is one more than the helper counted. Its entry says that the value is
    // one double, at index 0 of the DOUBLE parameters (tag 34736); a longitude of 0 there, like
    // meridian 8901, is Greenwich and must not be refused.
    greenwich.keys[3] += 1;
    greenwich.keys.insert(greenwich.keys.end(), {GEOG_PRIME_MERIDIAN_LONG, 34736, 1, 0});
    greenwich.double_params = {0};
    EXPECT_EQ(georeference(greenwich, 3600, 3600, on_grid), "");

    // The text is compared whole, so a change to a message in the converter has to be made here
    // too, numbers and wording alike.
    struct Refused {
        const char* name;
        GeoTags tags;
        const char* text;
    };
    GeoTags rotated = transformed;
    // Element 1 is what a row adds to the longitude. As little as 1e-5 degrees a row moves the
    // last of 3600 rows by 0.036 degrees, about 130", so the columns no longer run along
    // meridians.
    rotated.transformation[1] = 1e-5;
    GeoTags projected = copernicus;
    projected.keys = keys({{GT_MODEL_TYPE, 1}, {PROJECTED_CS_TYPE, 26917}});
    GeoTags own_projection = copernicus;
    // 32767 is GeoTIFF's code for "user-defined", not an EPSG number, so the message speaks of a
    // projection of its own where the case above names EPSG 26917.
    own_projection.keys = keys({{GT_MODEL_TYPE, 1}, {PROJECTED_CS_TYPE, 32767}});
    GeoTags radians = copernicus;
    // 9101 is the radian; the 3DEP tags above give 9102, the degree, and are accepted.
    radians.keys = keys({{GT_MODEL_TYPE, 2}, {GEOG_ANGULAR_UNITS, 9101}});
    GeoTags geocentric = copernicus;
    geocentric.keys = keys({{GT_MODEL_TYPE, 3}});
    // No keys, no tie points, no scale and no matrix: a plain TIFF, which gets a message of its
    // own.
    GeoTags bare;
    GeoTags off_grid = copernicus;
    // 0.000833 degrees is 2.9988", 0.0012" short of 3". Over 3600 samples that comes to 4.32",
    // more than a whole sample, so it cannot pass for a rounded 3".
    off_grid.pixel_scale = {0.000833, 0.000833, 0};
    GeoTags paris = copernicus;
    // 8903 is the meridian of Paris. The coordinate system is user-defined (32767), so the
    // meridian is known by its own key alone.
    paris.keys = keys({{GT_MODEL_TYPE, 2}, {GEOGRAPHIC_TYPE, 32767}, {GEOG_PRIME_MERIDIAN, 8903}});
    GeoTags off_greenwich = copernicus;  // a meridian of its own, its longitude in the DOUBLE parameters
    off_greenwich.keys = keys({{GT_MODEL_TYPE, 2}, {GEOGRAPHIC_TYPE, 32767}});
    off_greenwich.keys[3] += 1;
    // The last number is the index into the doubles below. It is 1, so that a reader that always
    // took the first double would find 6378137, an ellipsoid's axis in meters, in place of the
    // longitude -10.5, and the message would differ.
    off_greenwich.keys.insert(off_greenwich.keys.end(), {GEOG_PRIME_MERIDIAN_LONG, 34736, 1, 1});
    off_greenwich.double_params = {6378137, -10.5};
    GeoTags drifting = copernicus;
    drifting.pixel_scale = {0.00027778, 0.00027778, 0};  // 104 units, 3% of a sample, over 3600
    GeoTags tie_points_only = copernicus;
    tie_points_only.pixel_scale.clear();
    // Two tie points without a scale are refused, and no grid is fitted through them; the message
    // gives their count, worked out as 12 numbers / 6.
    tie_points_only.tie_points.insert(tie_points_only.tie_points.end(), {100, 100, 0, -77.9, 34.9, 0});
    const Refused refused[] = {
        {"rotated", rotated, "a rotated raster (its transformation turns or shears the grid); only rasters whose rows run "
                             "along the parallels are converted"},
        {"projected", projected, "a projected raster (EPSG 26917); only rasters in latitude and longitude are converted"},
        {"projection of its own", own_projection,
         "a projected raster (in a projection of its own); only rasters in latitude and longitude are converted"},
        {"radians", radians, "a raster in radians; only rasters in degrees are converted"},
        {"geocentric", geocentric, "a geocentric raster; only rasters in latitude and longitude are converted"},
        {"no GeoTIFF tags", bare,
         "a TIFF without georeferencing (no GeoTIFF tags); only GeoTIFF elevation rasters are converted"},
        {"off the grid of units", off_grid,
         "a raster whose samples are 2.9988 x 2.9988 arc-seconds apart, off a grid of 1/3600 arc-second by more than "
         "a hundredth of a sample over the raster; only rasters on such a grid are converted"},
        {"the Paris meridian by its key", paris,
         "a raster whose longitudes are counted from the meridian of Paris, 2.33722917 degrees east of Greenwich "
         "(prime meridian EPSG 8903); only rasters whose longitudes are counted from Greenwich are converted"},
        {"a meridian of its own", off_greenwich,
         "a raster whose longitudes are counted from a prime meridian 10.5 degrees west of Greenwich; only rasters "
         "whose longitudes are counted from Greenwich are converted"},
        {"a hundredth of a sample off over the raster", drifting,
         "a raster whose samples are 1.000008 x 1.000008 arc-seconds apart, off a grid of 1/3600 arc-second by more "
         "than a hundredth of a sample over the raster; only rasters on such a grid are converted"},
        {"tie points alone", tie_points_only,
         "a raster georeferenced by 2 tie points and no pixel scale; only rasters on a regular grid of latitude and "
         "longitude are converted"},
    };
    // The size given here is part of the cases: the strays of `drifting` and `off_grid` grow with
    // the number of samples, and `drifting` passes the limit because there are 3600 of them (0.008
    // units more a sample than the limit allows would not show on a few).
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        RasterGeometry unused;
        EXPECT_EQ(georeference(c.tags, 3600, 3600, unused), c.text);
    }
}

TEST(GeoTiffRules, ScaleAndOffsetFromGdalMetadata) {
    ValueRule read;
    // The third item belongs to sample 1 and comes after sample 0's scale: taken by mistake, it
    // would leave 7 in place of 0.1. The long decimal is GDAL's way of writing 0.1 and reads back
    // as the very same double, so an exact comparison holds.
    EXPECT_EQ(read_scale_and_offset("<GDALMetadata>\n  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">-5</Item>\n"
                                    "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.100000000000000006</Item>\n"
                                    "  <Item name=\"SCALE\" sample=\"1\" role=\"scale\">7</Item>\n"
                                    "  <Item name=\"AREA_OR_POINT\">Point</Item>\n</GDALMetadata>\n",
                                    read),
              "");
    EXPECT_EQ(read.scale, 0.1);
    EXPECT_EQ(read.offset, -5);
    // A scale of 0 would make every sample the same elevation, so it is refused though it is a
    // number. The message quotes the text as the metadata has it.
    EXPECT_EQ(read_scale_and_offset("<GDALMetadata><Item name=\"SCALE\" sample=\"0\" role=\"scale\">0</Item></GDALMetadata>",
                                    read),
              "a raster whose scale (in GDAL's metadata) is \"0\"; only rasters whose elevations are a number of meters "
              "are converted");
}

TEST(GeoTiffRules, CellsARasterCovers) {
    // A square raster by its first sample (its north-west one), the same step and count both ways.
    // The step is given as positive and turned round for the rows.
    auto geometry = [](std::int64_t west, std::int64_t north, std::int64_t step, int count) {
        RasterGeometry g;
        g.columns = {west, step, count};
        g.rows = {north, -step, count};
        return g;
    };
    auto cells_of = [](const RasterGeometry& g) {
        std::vector<std::string> names;
        // Cells go by their south and west degrees, in the order they are returned. The
        // comparisons below thus hold the order as well: the northern row first, west to east
        // within a row, which is also the order in which a conversion writes its tiles.
        for (const TileCell& cell : covered_cells(g)) names.push_back(std::to_string(cell.south) + "," + std::to_string(cell.west));
        return names;
    };
    const std::int64_t D = UNITS_PER_DEGREE, S = UNITS_PER_SECOND;
    using Names = std::vector<std::string>;
    EXPECT_EQ(cells_of(geometry(-78 * D, 35 * D, S, 3600)), Names{"34,-78"});  // Copernicus: short of its south and east
    EXPECT_EQ(cells_of(geometry(-78 * D, 35 * D, S, 3601)), Names{"34,-78"});  // ASTER
    // Six samples beyond each edge make no further cells: the cells around this one are touched by
    // the raster but not covered.
    EXPECT_EQ(cells_of(geometry(-78 * D - 6 * S + S / 2, 35 * D + 6 * S - S / 2, S, 3612)), Names{"34,-78"});  // 3DEP
    EXPECT_EQ(cells_of(geometry(-78 * D, 36 * D, 3 * S, 2401)), (Names{"35,-78", "35,-77", "34,-78", "34,-77"}));
    // The last sample is 1198 * 3" = 3594" from the first, two steps short of the far edges. One
    // step short, as with Copernicus above, still counts as covering the cell; two do not.
    EXPECT_EQ(cells_of(geometry(-78 * D, 35 * D, 3 * S, 1199)), Names{});  // short of its north-west too
    EXPECT_EQ(cells_of(geometry(-1 * D, 1 * D, 3 * S, 1201)), Names{"0,-1"});
    // Longitudes go round: from 0 to 360, and across the antimeridian.
    EXPECT_EQ(cells_of(geometry(200 * D, 35 * D, 3 * S, 1201)), Names{"34,-160"});
    // The raster runs from 179 to 181 degrees east. The second column of cells is named from -180,
    // not 180, and the next line gives the same four cells from a raster that counts the same
    // ground from -181.
    EXPECT_EQ(cells_of(geometry(179 * D, 35 * D, 3 * S, 2401)), (Names{"34,179", "34,-180", "33,179", "33,-180"}));
    EXPECT_EQ(cells_of(geometry(-181 * D, 35 * D, 3 * S, 2401)), (Names{"34,179", "34,-180", "33,179", "33,-180"}));
    RasterGeometry global = geometry(-180 * D, 1 * D, 3 * S, 1201);
    // 432001 columns: the first and the last are the same meridian, -180 and 180. Counting that
    // meridian twice would give 361 cells, or one cell two times.
    global.columns.count = 360 * 1200 + 1;  // -180 to 180: each cell once
    EXPECT_EQ(covered_cells(global).size(), 360u);
    // The samples run from 179.5 to 180.5 degrees, and the east end is brought back to -179.5.
    // West is therefore greater than east where a raster crosses the antimeridian, and code that
    // uses an extent cannot assume the opposite.
    const RasterExtent across = sample_extent(geometry(179 * D + D / 2, 35 * D, 3 * S, 1201));
    EXPECT_EQ(across.west, 179.5);
    EXPECT_EQ(across.east, -179.5);
    // longitude_on turns a tile's longitude into the one the raster's own columns count by, whole
    // turns added or taken away. Here 180 degrees is one step past the last of 3600 columns. It
    // has to stay 180, just beyond the raster, and not become -180, a turn away from it.
    RasterAxis columns{179 * D, S, 3600};
    EXPECT_EQ(longitude_on(columns, 180 * D), 180 * D);  // an E179 tile's east edge, beyond its last column
    columns.first = -180 * D;
    EXPECT_EQ(longitude_on(columns, 180 * D), -180 * D);  // a W180 tile's first column
    EXPECT_EQ(longitude_on(columns, -78 * D), -78 * D);
    columns.first = 200 * D;
    // This raster starts at 200 degrees, which is 160 W: one second east of 160 W is one second
    // east of 200, the second column.
    EXPECT_EQ(longitude_on(columns, -160 * D + S), 200 * D + S);
}

// Rows at most 3" apart; columns at most the widest any product has at the
// cell's latitude, judged at the cell nearest the equator.
TEST(GeoTiffRules, HowFarApartSamplesMayBe) {
    const std::int64_t S = UNITS_PER_SECOND;
    struct Case {
        const char* name;
        std::int64_t columns, rows;  // apart, in units
        std::vector<TileCell> cells;
        bool converted;
    };
    // Both steps are whole units, so "a unit past" is the smallest excess there can be. A southern
    // cell is judged at its north edge, the one nearer the equator: the cell at -51 reaches up to
    // 50 S and may have 4.5" columns, while the cell at -50 reaches up to 49 S and may not. Of
    // several cells the one nearest the equator decides: with 84 beside 85, the limit is 15" and
    // not 30".
    const Case cases[] = {
        {"SRTM-3, GLO-90 below 50 degrees", 3 * S, 3 * S, {{34, -78}}, true},
        {"3DEP 1/3 arc-second", S / 3, S / 3, {{34, -78}}, true},
        {"3 arc-seconds and a unit", 3 * S + 1, 3 * S, {{49, 0}}, false},
        {"rows a unit past 3 arc-seconds", 3 * S, 3 * S + 1, {{34, -78}}, false},
        {"rows of 6 arc-seconds at 60 degrees", 6 * S, 6 * S, {{60, -150}}, false},
        {"GLO-90 at 50-60 degrees", 9 * S / 2, 3 * S, {{50, 0}}, true},
        {"GLO-90 at 50-60 degrees, south", 9 * S / 2, 3 * S, {{-51, 0}}, true},
        {"4.5 arc-seconds at 49-50 degrees south", 9 * S / 2, 3 * S, {{-50, 0}}, false},
        {"USGS DEMs north of 50 degrees", 6 * S, 3 * S, {{50, -160}}, true},
        {"6 arc-seconds and a unit at 69 degrees", 6 * S + 1, 3 * S, {{69, -160}}, false},
        {"USGS DEMs and GLO-90 north of 70 degrees", 9 * S, 3 * S, {{70, -160}}, true},
        {"GLO-90 at 80-85 degrees", 15 * S, 3 * S, {{80, 0}}, true},
        {"GLO-90 at 85-90 degrees", 30 * S, 3 * S, {{89, 0}, {85, 0}}, true},
        {"30 arc-seconds from 84 degrees", 30 * S, 3 * S, {{85, 0}, {84, 0}}, false},
        {"a global 30 arc-second raster", 30 * S, 30 * S, {{0, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterGeometry geometry;
        // The cells are handed over separately, so the raster need not lie on them: its first
        // sample and count are arbitrary and the steps alone matter. The rows' step is negative,
        // as in a real raster, and has to be judged by its size.
        geometry.columns = {0, c.columns, 100};
        geometry.rows = {0, -c.rows, 100};
        // An empty text means that the raster is converted. The text is printed when a case fails,
        // as it tells which limit was applied.
        EXPECT_EQ(spacing_refusal(geometry, c.cells).empty(), c.converted) << spacing_refusal(geometry, c.cells);
    }
}

TEST(GeoTiffRules, CopernicusNeighboursNames) {
    // The neighbour's name keeps all of the given name but the corner, which is written anew from
    // the cell's south and west degrees.
    const std::string name = "Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif";
    EXPECT_EQ(copernicus_name(name, {33, -78}), "Copernicus_DSM_COG_10_N33_00_W078_00_DEM.tif");
    EXPECT_EQ(copernicus_name(name, {34, -77}), "Copernicus_DSM_COG_10_N34_00_W077_00_DEM.tif");
    // South of the equator the letter is S with the degrees unsigned, and longitude 0 counts as
    // east: E000.
    EXPECT_EQ(copernicus_name(name, {-1, 0}), "Copernicus_DSM_COG_10_S01_00_E000_00_DEM.tif");
    // The cell east of E179 is given as -180 and becomes W180; a name with E180 would match no
    // file.
    EXPECT_EQ(copernicus_name("Copernicus_DSM_COG_30_S01_00_E179_00_DEM.tif", {-1, -180}),
              "Copernicus_DSM_COG_30_S01_00_W180_00_DEM.tif");
    EXPECT_EQ(copernicus_name("Copernicus_DSM_10_N34_00_W078_00_DEM.tif", {33, -78}),
              "Copernicus_DSM_10_N33_00_W078_00_DEM.tif");
    // No neighbour's name can be made from a name of another pattern, and the answer is an empty
    // one. The second name is close, but lacks the minutes ("_00") after each of its degrees.
    EXPECT_EQ(copernicus_name("N34W078.tif", {33, -78}), "");
    EXPECT_EQ(copernicus_name("Copernicus_DSM_COG_10_N34_W078_DEM.tif", {33, -78}), "");
}

// ---- Files as the providers publish them -----------------------------------------

TEST(GeoTiffFiles, AsterAndUsgsTilesGiveTheirPoints) {
    NEED_GDAL();
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> raster;
        const char* void_value;  // the product's void where the file does not name it
        bool void_points;        // whether some points are void (not where four cells share each)
    };
    // The files bear the names and the layouts of the published products. A void value set by hand
    // goes to the reference script alone, never to the program.
    const Case cases[] = {
        // 3601 x 3601 at 1" on whole seconds, Int16, -9999 voids with no
        // NoData tag (the product's documentation names it).
        {"ASTER GDEM v3", "ASTGTMV003_N34W078_dem.tif",
         {"--x0=-78*D", "--y0=35*D", "--dx=S", "--dy=S", "--cols", "3601", "--rows", "3601", "--area", "--type",
          "Int16", "--voids", "997", "--void-value=-9999", "--co", "COMPRESS=DEFLATE"},
         "-9999", true},
        // The same as one strip of 26 MB, which is decoded a row at a time.
        {"ASTER GDEM v3 in one strip", "ASTGTMV003_N34W078_dem.tif",
         {"--x0=-78*D", "--y0=35*D", "--dx=S", "--dy=S", "--cols", "3601", "--rows", "3601", "--area", "--type",
          "Int16", "--voids", "997", "--void-value=-9999", "--co", "COMPRESS=DEFLATE", "--co", "BLOCKYSIZE=3601"},
         "-9999", true},
        // 3612 x 3612 cells of 1", 6 beyond each edge, area-registered: each
        // point is the corner of four cells, some of them NoData.
        {"USGS 3DEP 1 arc-second", "USGS_1_n35w078.tif",
         {"--x0=-78*D-6*S+S//2", "--y0=35*D+6*S-S//2", "--dx=S", "--dy=S", "--cols", "3612", "--rows", "3612",
          "--area", "--type", "Float32", "--voids", "101", "--void-value=-3.4028234663852886e+38",
          "--nodata=-3.4028234663852886e+38", "--co", "COMPRESS=LZW", "--co", "TILED=YES", "--co", "BLOCKXSIZE=512", "--co",
          "BLOCKYSIZE=512"},
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        geotiff_raster(dir / c.file, c.raster);
        // The reference has to be told -9999 for ASTER, since no tag in the file says so. The
        // program is run on the bare file below, and must come to the same voids by itself.
        const std::string expected = expected_tile(dir, 34, -78, {dir / c.file}, c.void_value);
        const ProcessResult run = demtile_in(dir, {c.file});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(c.file, {"34:35:77:78.elv"}));
        EXPECT_EQ(run.err, "");
        const std::string tile = read_file(dir / "34:35:77:78.elv");
        EXPECT_EQ(first_difference(tile, expected), "");
        // Guards the comparison above, which would also hold if the raster's voids had never
        // reached a point. For 3DEP the count must be 0: a point with some void cells among its
        // four takes the mean of the others.
        if (c.void_points) {
            EXPECT_GT(void_lines(tile), 0);
        } else {
            EXPECT_EQ(void_lines(tile), 0);
        }
    }
}

TEST(GeoTiffFiles, CopernicusEdgesFromTheNeighbours) {
    NEED_GDAL();
    // South, north, then the east and the west edge in degrees west: the cell from 78 W to 77 W is
    // 77:78. East longitudes are negative in this, so the cell from 179 E to 180 is -180:-179.
    const std::string tile_name = "34:35:77:78.elv";
    const std::string input = copernicus(COPERNICUS_90, "N34_00_W078_00");
    const std::string south = copernicus(COPERNICUS_90, "N33_00_W078_00");
    const std::string east = copernicus(COPERNICUS_90, "N34_00_W077_00");
    const std::string south_east = copernicus(COPERNICUS_90, "N33_00_W077_00");
    // Takes off ".tif", four characters: the name of the folder a tile sits in when each has one
    // of its own.
    auto folder = [](const std::string& name) { return name.substr(0, name.size() - 4); };

    {
        SCOPED_TRACE("all three neighbours in the same folder");
        TempDir dir;
        glo90(dir / input, 34, -78);
        glo90(dir / south, 33, -78);
        glo90(dir / east, 34, -77);
        glo90(dir / south_east, 33, -77);
        // The reference gets all four files by name, while the program is given the input alone.
        // The two agree only if the program finds the three others itself and takes its south row,
        // east column and corner from them.
        const std::string expected = expected_tile(dir, 34, -78, {dir / input, dir / south, dir / east, dir / south_east});
        const ProcessResult run = demtile_in(dir, {input});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, {tile_name}));
        EXPECT_EQ(run.err, "");
        const std::string tile = read_file(dir / tile_name);
        EXPECT_EQ(first_difference(tile, expected), "");
        EXPECT_EQ(void_lines(tile), 0);
    }
    {
        // E179's east column and south-east corner are W180's first column
        // and sample, at -180 degrees.
        SCOPED_TRACE("at the antimeridian");
        TempDir dir;
        // The two neighbours to the east start at -180 degrees, 359 degrees away from the input by
        // plain numbers. They are right only if their longitudes are brought round to the input's.
        const std::string at_180 = copernicus(COPERNICUS_90, "N10_00_E179_00");
        const std::vector<std::tuple<const char*, int, int>> tiles = {
            {"N10_00_E179_00", 10, 179}, {"N09_00_E179_00", 9, 179}, {"N10_00_W180_00", 10, -180}, {"N09_00_W180_00", 9, -180}};
        std::vector<std::string> files;
        for (const auto& [corner, tile_south, tile_west] : tiles) {
            files.push_back(dir / copernicus(COPERNICUS_90, corner));
            glo90(files.back(), tile_south, tile_west);
        }
        const std::string expected = expected_tile(dir, 10, 179, files);
        const ProcessResult run = demtile_in(dir, {at_180});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(at_180, {"10:11:-180:-179.elv"}));
        EXPECT_EQ(run.err, "");
        const std::string tile = read_file(dir / "10:11:-180:-179.elv");
        EXPECT_EQ(first_difference(tile, expected), "");
        EXPECT_EQ(void_lines(tile), 0);
    }
    {
        SCOPED_TRACE("each in a folder of its own name, the east and south-east neighbours missing");
        TempDir dir;
        // The south neighbour lies in a folder beside the input's folder, so it is found at the
        // second of the two places that are searched. No folder is made for the other two.
        std::filesystem::create_directory(dir / folder(input));
        std::filesystem::create_directory(dir / folder(south));
        glo90(dir / (folder(input) + "/" + input), 34, -78);
        glo90(dir / (folder(south) + "/" + south), 33, -78);
        const std::string expected =
            expected_tile(dir, 34, -78, {dir / (folder(input) + "/" + input), dir / (folder(south) + "/" + south)});
        const std::string path = folder(input) + "/" + input;
        const ProcessResult run = demtile_in(dir, {path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(path, {tile_name}));
        // The warnings name both places in the order given here: beside the input, then in a
        // folder of the neighbour's own name next to the input's folder. The second path is
        // relative to the run's directory, as the input's path was.
        const std::string here = folder(input) + "/";
        EXPECT_EQ(run.err, "*** \"" + path + "\": warning: the east column of 34:35:77:78.elv is void: its east neighbour is not beside it (neither \"" +
                               here + east + "\" nor \"" + folder(east) + "/" + east + "\")\n" +
                               "*** \"" + path + "\": warning: the south-east corner of 34:35:77:78.elv is void: its south-east neighbour is not beside it (neither \"" +
                               here + south_east + "\" nor \"" + folder(south_east) + "/" + south_east + "\")\n");
        const std::string tile = read_file(dir / tile_name);
        EXPECT_EQ(first_difference(tile, expected), "");
        EXPECT_EQ(void_lines(tile), 1200);  // the east column
    }
}

// Copernicus' columns widen by latitude band: where they fall between the
// tile's points, each point is the bilinear mean of the columns either side
// (GLO-30 at 60-70 degrees: 1800 columns of 2", every other point halfway;
// GLO-90 at 50-60 degrees, 4.5"; at 85-90, 30", its south neighbour's 15").
TEST(GeoTiffFiles, CopernicusColumnsBetweenThePoints) {
    NEED_GDAL();
    struct Tile {
        const char* corner;
        int south, west, columns;
    };
    struct Case {
        const char* name;
        std::string product;
        int rows;  // a tile's
        std::vector<Tile> tiles;  // the input, then its south, east and south-east neighbours
        const char* tile_name;
        std::string warnings = "";  // each line after *** "INPUT":
    };
    // Worked for 4.5" columns: the point at 3" lies 3 / 4.5 = 2/3 of the way from the first column
    // to the second, so their weights are 1/3 and 2/3; the point at 9" is on the third column. For
    // 30" columns without an east neighbour, the last column is at 3570", and the points from
    // 3573" to 3600" make the ten void columns of the warning. The south neighbour's 15" columns
    // end at 3585", so its row loses the last five points.
    const Case cases[] = {
        {"GLO-30 at 60-70 degrees", "Copernicus_DSM_COG_10_", 3600,
         {{"N64_00_W150_00", 64, -150, 1800}, {"N63_00_W150_00", 63, -150, 1800}, {"N64_00_W149_00", 64, -149, 1800},
          {"N63_00_W149_00", 63, -149, 1800}},
         "64:65:149:150.elv"},
        {"GLO-90 at 50-60 degrees south", COPERNICUS_90, 1200,
         {{"S51_00_W074_00", -51, -74, 800}, {"S52_00_W074_00", -52, -74, 800}, {"S51_00_W073_00", -51, -73, 800},
          {"S52_00_W073_00", -52, -73, 800}},
         "-51:-50:73:74.elv"},
        {"GLO-90 at 85-90 degrees", COPERNICUS_90, 1200,
         {{"N85_00_E010_00", 85, 10, 120}, {"N84_00_E010_00", 84, 10, 240}, {"N85_00_E011_00", 85, 11, 120},
          {"N84_00_E011_00", 84, 11, 240}},
         "85:86:-11:-10.elv"},
        // Without the east neighbours, the ten columns of points from the
        // last column to the east edge are void, and the south row's last
        // points past the south neighbour's last column.
        {"GLO-90 at 85-90 degrees, the east neighbours missing", COPERNICUS_90, 1200,
         {{"N85_00_E010_00", 85, 10, 120}, {"N84_00_E010_00", 84, 10, 240}},
         "85:86:-11:-10.elv",
         "warning: the 10 east columns of 85:86:-11:-10.elv are void: its east neighbour is not beside it (neither "
         "\"Copernicus_DSM_COG_30_N85_00_E011_00_DEM.tif\" nor "
         "\"Copernicus_DSM_COG_30_N85_00_E011_00_DEM/Copernicus_DSM_COG_30_N85_00_E011_00_DEM.tif\")\n"
         "warning: the south-east corner of 85:86:-11:-10.elv is void: its south-east neighbour is not beside it "
         "(neither \"Copernicus_DSM_COG_30_N84_00_E011_00_DEM.tif\" nor "
         "\"Copernicus_DSM_COG_30_N84_00_E011_00_DEM/Copernicus_DSM_COG_30_N84_00_E011_00_DEM.tif\")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> files;
        for (const Tile& tile : c.tiles) {
            files.push_back(dir / copernicus(c.product, tile.corner));
            // The step comes from this tile's own count of columns, so a neighbour in the next
            // latitude band gets its own width: 240 columns of 15" south of 120 columns of 30".
            // The voids are there so that the means between columns have to leave some samples
            // out.
            geotiff_raster(files.back(), {"--x0=" + std::to_string(tile.west) + "*D", "--y0=" + std::to_string(tile.south + 1) + "*D",
                                  "--dx=D//" + std::to_string(tile.columns), "--dy=D//" + std::to_string(c.rows),
                                  "--cols", std::to_string(tile.columns), "--rows", std::to_string(c.rows), "--voids",
                                  "499", "--nodata=-32767", "--void-value=-32767", "--co", "COMPRESS=DEFLATE", "--co",
                                  "PREDICTOR=3", "--co", "TILED=YES"});
        }
        const std::string expected = expected_tile(dir, c.tiles[0].south, c.tiles[0].west, files);
        const std::string input = copernicus(c.product, c.tiles[0].corner);
        const ProcessResult run = demtile_in(dir, {input});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, {c.tile_name}));
        std::string warnings;
        // Puts the prefix before every line. Each warning in a case has to end in a newline: the
        // end found from it is where the next line starts, and the loop stops when that reaches
        // the end of the text.
        for (std::size_t at = 0; at < c.warnings.size();) {
            const std::size_t end = c.warnings.find('\n', at) + 1;
            warnings += "*** \"" + input + "\": " + c.warnings.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(run.err, warnings);
        EXPECT_EQ(first_difference(read_file(dir / c.tile_name), expected), "");
    }
}

// Every layout and sample type libtiff decodes gives the same tile.
TEST(GeoTiffFiles, EveryLayoutAndSampleType) {
    NEED_GDAL();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool no_data = true;  // the file names its void (-500), else its voids are -32768
    };
    // A case differs from the plain 3" raster in the options listed, and the reference is worked
    // out anew from its own file. The cases therefore need not share elevations: whole-meter types
    // round the ground, and the sparse ones blank a part of it.
    const Case cases[] = {
        {"Int16, striped, uncompressed", {"--type", "Int16"}},
        {"Int16, LZW with the horizontal predictor, tiled", {"--type", "Int16", "--co", "COMPRESS=LZW", "--co", "PREDICTOR=2", "--co", "TILED=YES", "--co", "BLOCKXSIZE=128", "--co", "BLOCKYSIZE=128"}},
        {"Float32, DEFLATE with the floating-point predictor, tiled", {"--co", "COMPRESS=DEFLATE", "--co", "PREDICTOR=3", "--co", "TILED=YES"}},
        {"Float32, DEFLATE, one strip", {"--co", "COMPRESS=DEFLATE", "--co", "BLOCKYSIZE=1201"}},
        {"Float64, PackBits, strips of 7 rows", {"--type", "Float64", "--co", "COMPRESS=PACKBITS", "--co", "BLOCKYSIZE=7"}},
        {"Int32, ZSTD", {"--type", "Int32", "--co", "COMPRESS=ZSTD"}},
        {"UInt16", {"--type", "UInt16"}},
        {"BigTIFF", {"--co", "BIGTIFF=YES", "--co", "TILED=YES"}},
        {"longitudes from 0 to 360", {"--x0=282*D"}},
        // 0.000833333 for 3": the samples stray by 5 units (1/2000 of a
        // sample) over the raster, and are taken on the grid.
        {"a transformation rounded to 9 decimals", {"--round", "9"}},
        // Decimeters above 100 m below the ground, as gdal_edit.py -scale
        // and -offset say.
        {"Int32 in decimeters, GDAL's scale and offset", {"--type", "Int32", "--scale", "0.1", "--offset", "-100"}},
        // A sparse file leaves out the blocks that are all NoData (void),
        // or all 0 where there is none (0 m), as GDAL writes and reads them.
        {"sparse tiles, NoData", {"--co", "TILED=YES", "--co", "SPARSE_OK=TRUE", "--co", "COMPRESS=DEFLATE",
                                  "--co", "PREDICTOR=3", "--blank", "0:512,256:768"}},
        {"sparse strips, Int16 without NoData", {"--type", "Int16", "--co", "SPARSE_OK=TRUE", "--co", "BLOCKYSIZE=8",
                                                 "--blank", "600:800,0:1201", "--void-value=-32768"}, false},
        {"sparse strips decoded a row at a time, Float64", {"--type", "Float64", "--cols", "1801", "--co",
                                                            "SPARSE_OK=TRUE", "--co", "BLOCKYSIZE=1200", "--co",
                                                            "COMPRESS=LZW", "--blank", "0:1200,0:1801"}},
        {"big-endian", {"--type", "Int16", "--co", "ENDIANNESS=BIG", "--co", "COMPRESS=DEFLATE"}},
        // (GDAL 3.6 writes big-endian floats with the floating-point predictor wrongly)
        {"big-endian BigTIFF, Float32", {"--co", "ENDIANNESS=BIG", "--co", "BIGTIFF=YES", "--co", "COMPRESS=DEFLATE", "--co", "TILED=YES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The case's options go after these, since some give one of them again and have to
        // prevail: 282*D (360 - 78) for --x0, 1801 for --cols, -32768 for --void-value. With 1801
        // columns the raster is 1.5 degrees wide and still covers one whole cell, so one tile is
        // expected throughout.
        std::vector<std::string> args = {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201",
                                         "--rows", "1201", "--voids", "211", "--void-value=-500"};
        if (c.no_data) args.push_back("--nodata=-500");
        args.insert(args.end(), c.options.begin(), c.options.end());
        geotiff_raster(dir / "r.tif", args);
        const std::string expected = expected_tile(dir, 34, -78, {dir / "r.tif"});
        const ProcessResult run = demtile_in(dir, {"r.tif"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript("r.tif", {"34:35:77:78.elv"}));
        EXPECT_EQ(run.err, "");
        const std::string tile = read_file(dir / "34:35:77:78.elv");
        EXPECT_EQ(first_difference(tile, expected), "");
        // Each raster has voids put in, and on this grid the samples are the points: a tile
        // without a void would mean that the void value was read as an elevation.
        EXPECT_GT(void_lines(tile), 0);
    }
}

// A mosaic of 2 x 2 cells gives the four tiles; one that cannot be written
// (a directory of its name in the way) is reported, and the others follow.
TEST(GeoTiffFiles, AMosaicGivesEveryCellsTile) {
    NEED_GDAL();
    TempDir made;
    geotiff_raster(made / "mosaic.tif", {"--x0=-78*D", "--y0=36*D", "--dx=3*S", "--dy=3*S", "--cols", "2401", "--rows", "2401",
                                 "--co", "COMPRESS=DEFLATE", "--co", "TILED=YES"});
    struct Tile {
        int south, west;
        const char* name;
        std::string expected;
    };
    // In the order the program writes them, the northern pair first. The expected output below is
    // put together from this order.
    std::vector<Tile> tiles = {{35, -78, "35:36:77:78.elv", ""}, {35, -77, "35:36:76:77.elv", ""},
                               {34, -78, "34:35:77:78.elv", ""}, {34, -77, "34:35:76:77.elv", ""}};
    // Worked out once, in the directory where the mosaic was made. Each run below gets a fresh
    // directory, so no tile of an earlier run can be taken for its own.
    for (Tile& tile : tiles) tile.expected = expected_tile(made, tile.south, tile.west, {made / "mosaic.tif"});
    auto writing = [](const std::string& name, bool written) {
        // A tile that cannot be written ends its line without "Done!"; the reason goes to the
        // other stream.
        return "Writing \"" + name + "\"... " + (written ? "Done!\n" : "\n");
    };
    const std::string reading = "Reading \"mosaic.tif\"... 25%... 50%... 75%...  Done!\n";
    // Nothing in the way, then the first tile, then the last. With the first blocked, its partner
    // from the same reading and the whole next row must still be written; with the last, the
    // failure must still show in the exit status.
    for (const char* blocked : {"", "35:36:77:78.elv", "34:35:76:77.elv"}) {
        SCOPED_TRACE(std::string("in the way: ") + blocked);
        TempDir dir;
        std::filesystem::copy_file(made / "mosaic.tif", dir / "mosaic.tif");
        if (*blocked != '\0') std::filesystem::create_directory(dir / blocked);
        const ProcessResult run = demtile_in(dir, {"mosaic.tif"});
        std::string out;
        // One reading line for two tiles: the cells side by side are read together and then
        // written one after the other. The names are compared as strings because two char pointers
        // would compare by address.
        for (std::size_t k = 0; k < tiles.size(); ++k)
            out += (k % 2 == 0 ? reading : "") + writing(tiles[k].name, tiles[k].name != std::string(blocked));
        EXPECT_EQ(run.out, out);
        if (*blocked == '\0') {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        } else {
            // One failed tile makes the whole run fail, though three of the four tiles are written
            // and are checked below.
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.err, "*** \"" + std::string(blocked) + "\": Is a directory\n");
        }
        for (const Tile& tile : tiles) {
            SCOPED_TRACE(tile.name);
            if (tile.name == std::string(blocked)) continue;
            EXPECT_EQ(first_difference(read_file(dir / tile.name), tile.expected), "");
        }
    }
}

TEST(GeoTiffFiles, RefusedRasters) {
    NEED_GDAL();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string message;
    };
    // A raster that would be converted as it stands. Each case changes it by options added at the
    // end, with the size changed along with the step where needed: 121 samples of 30" and 801
    // columns of 4.5" still span the whole degree, so the refusal is for the spacing and not for a
    // cell left uncovered.
    const std::vector<std::string> cell = {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows", "1201"};
    const Case cases[] = {
        {"a UTM raster, as 3DEP's 1-meter tiles", {"--projected", "26917"},
         "a projected raster (EPSG 26917); only rasters in latitude and longitude are converted"},
        {"a rotated raster", {"--rotate"},
         "a rotated raster (its transformation turns or shears the grid); only rasters whose rows run along the "
         "parallels are converted"},
        {"half a degree", {"--cols", "601", "--rows", "601"},
         "a raster that covers no whole 1-degree cell: its samples span 34.5 N to 35 N and 78 W to 77.5 W"},
        {"30 arc-seconds, as a global DEM", {"--dx=30*S", "--dy=30*S", "--cols", "121", "--rows", "121"},
         "a raster whose samples are 30 x 30 arc-seconds apart, coarser than the tile's points: rows at most 3 "
         "arc-seconds apart are converted, and columns at most 3 at 34 degrees of latitude (6 from 50, 9 from 70, 15 "
         "from 80, 30 from 85 degrees, as the products there are)"},
        {"columns of 4.5 arc-seconds below 50 degrees", {"--dx=9*S//2", "--cols", "801"},
         "a raster whose samples are 4.5 x 3 arc-seconds apart, coarser than the tile's points: rows at most 3 "
         "arc-seconds apart are converted, and columns at most 3 at 34 degrees of latitude (6 from 50, 9 from 70, 15 "
         "from 80, 30 from 85 degrees, as the products there are)"},
        // 0.0008333 for 3": 1/20 of a sample over the raster.
        {"a transformation rounded to 7 decimals", {"--round", "7"},
         "a raster whose samples are 2.99988 x 2.99988 arc-seconds apart, off a grid of 1/3600 arc-second by more "
         "than a hundredth of a sample over the raster; only rasters on such a grid are converted"},
        {"on the Rome meridian, by its coordinate system's code", {"--epsg", "4806"},
         "a raster whose longitudes are counted from the meridian of Rome, 12.4523333 degrees east of Greenwich (the "
         "prime meridian of EPSG 4806); only rasters whose longitudes are counted from Greenwich are converted"},
        {"on the Paris meridian, by its longitude", {"--srs", "+proj=longlat +ellps=clrk80ign +pm=paris +no_defs"},
         "a raster whose longitudes are counted from the meridian of Paris, 2.33722917 degrees east of Greenwich; only "
         "rasters whose longitudes are counted from Greenwich are converted"},
        {"three bands, as a picture", {"--bands", "3"},
         "a TIFF of 3 samples a pixel (an image, not an elevation raster); only rasters of one elevation a pixel are "
         "converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = cell;
        args.insert(args.end(), c.options.begin(), c.options.end());
        geotiff_raster(dir / "x.tif", args);
        // The native reader's refusals (GDAL transforms some of these).
        const ProcessResult run = demtile_in(dir, {"--reader=native", "x.tif"});
        EXPECT_EQ(run.status, 255);
        // The reading line is ended without any percentage: the refusal comes before samples are
        // read for a tile.
        EXPECT_EQ(run.out, "Reading \"x.tif\"...\n");
        EXPECT_EQ(run.err, "*** \"x.tif\": " + c.message + "\n");
        // Nothing but the input is left in the directory: no tile, whole or begun.
        EXPECT_EQ(entries(dir), std::vector<std::string>{"x.tif"});
    }
}

// The same ground gives the same tile from an SRTM tile and from the
// GeoTIFF GDAL makes of it.
TEST(GeoTiffFiles, SameTileAsTheSrtmTile) {
    NEED_GDAL();
    const std::string gdal_translate = testing_support::find_on_path("gdal_translate");
    if (gdal_translate.empty()) GTEST_SKIP() << "gdal_translate is not installed";
    // The 3" and the 1" size of an SRTM tile, so both a tile whose samples are its points and one
    // with more samples than points go through the two readers.
    for (int side : {1201, 3601}) {
        SCOPED_TRACE(side);
        TempDir dir;
        fixtures::write_file(dir / "N34W078.hgt", fixtures::make_srtm(side, fixtures::sample_elevation));
        ProcessResult srtm = demtile_in(dir, {"N34W078.hgt"});
        ASSERT_EQ(srtm.status, 0) << srtm.err;
        const std::string from_srtm = read_file(dir / "34:35:77:78.elv");
        // Both runs write a tile of the same name. Were the first left in place, a second run that
        // wrote nothing could pass by it.
        std::filesystem::remove(dir / "34:35:77:78.elv");
        ASSERT_EQ(run_program({gdal_translate, "-q", "-of", "GTiff", "-co", "COMPRESS=DEFLATE", dir / "N34W078.hgt",
                               dir / "N34W078.tif"})
                      .status,
                  0);
        const ProcessResult tiff = demtile_in(dir, {"N34W078.tif"});
        ASSERT_EQ(tiff.status, 0) << tiff.err;
        EXPECT_EQ(tiff.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "34:35:77:78.elv"), from_srtm), "");
    }
}

// In a run of several files, quiet, into a directory: the warnings of a
// Copernicus tile without its neighbours still say which points are void.
TEST(GeoTiffFiles, InARunOfSeveralFiles) {
    NEED_GDAL();
    TempDir dir;
    const std::string input = copernicus(COPERNICUS_90, "N34_00_W078_00");
    glo90(dir / input, 34, -78);
    fixtures::write_file(dir / "N35W078.hgt", fixtures::make_srtm(1201, fixtures::sample_elevation));
    std::filesystem::create_directory(dir / "out");
    // -q takes away the progress lines, not the warnings; -d sends both tiles to the directory
    // made above, which the checks at the end look into.
    const ProcessResult run = demtile_in(dir, {"-q", "-d", "out", input, "N35W078.hgt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string prefix = "*** \"" + input + "\": warning: the ";
    // rfind with position 0 asks whether the text starts with this: the south row's warning has to
    // come first. The two after it are looked for behind a newline, and the count of 3 leaves no
    // room for a warning about the SRTM file.
    EXPECT_EQ(run.err.rfind(prefix + "south row of 34:35:77:78.elv is void: its south neighbour is not beside it", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("\n" + prefix + "east column of 34:35:77:78.elv is void: "), std::string::npos);
    EXPECT_NE(run.err.find("\n" + prefix + "south-east corner of 34:35:77:78.elv is void: "), std::string::npos);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3);
    // The reference is given the input alone as well, so its south row and east column are void in
    // the same places.
    EXPECT_EQ(first_difference(read_file(dir / "out/34:35:77:78.elv"), expected_tile(dir, 34, -78, {dir / input})), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "out/35:36:77:78.elv"));
}

// A mosaic cut short: each tile whose samples lie past the cut is not
// written, and is reported on a line of its own with libtiff's reason;
// the tiles before the cut are whole.
TEST(GeoTiffFiles, AMosaicCutShort) {
    NEED_GDAL();
    TempDir dir;
    geotiff_raster(dir / "whole.tif", {"--x0=-78*D", "--y0=36*D", "--dx=3*S", "--dy=3*S", "--cols", "2401", "--rows", "2401",
                               "--co", "COMPRESS=DEFLATE", "--co", "TILED=YES"});
    const std::string whole = read_file(dir / "whole.tif");
    // Three quarters of the bytes: enough for the file to open and for the northern cells to be
    // whole, while data of both southern cells is missing. The cut has to stay between those two
    // bounds if the raster or its compression is changed.
    fixtures::write_file(dir / "cut.tif", whole.substr(0, whole.size() * 3 / 4));
    const ProcessResult run = demtile_in(dir, {"cut.tif"});
    EXPECT_EQ(run.status, 255);
    // libtiff's own words after this are left unchecked. The count of two lines below still
    // requires each reason to stay on its tile's line, with nothing else reported.
    const std::string first = "*** \"cut.tif\": 34:35:77:78.elv is not written: libtiff: ";
    const std::string second = "\n*** \"cut.tif\": 34:35:76:77.elv is not written: libtiff: ";
    EXPECT_EQ(run.err.rfind(first, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(second), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    for (auto [south, west, name] : {std::tuple{35, -78, "35:36:77:78.elv"}, std::tuple{35, -77, "35:36:76:77.elv"},
                                     std::tuple{34, -78, "34:35:77:78.elv"}, std::tuple{34, -77, "34:35:76:77.elv"}}) {
        SCOPED_TRACE(name);
        // The northern row of cells lies before the cut, the southern after it.
        ASSERT_EQ(std::filesystem::exists(dir / name), south == 35);
        if (south == 35) {
            EXPECT_EQ(first_difference(read_file(dir / name), expected_tile(dir, south, west, {dir / "whole.tif"})), "");
        }
    }
    // The second reading line, ended where the reading stopped.
    const std::string before = transcript("cut.tif", {"35:36:77:78.elv", "35:36:76:77.elv"}) + "Reading \"cut.tif\"...";
    // Only the start of the output is compared, since how many percentages come before the cut is
    // reached is left open. The four newlines are those of the first reading, its two written
    // tiles, and the second reading that broke off.
    EXPECT_EQ(run.out.substr(0, before.size()), before);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4);
}

// The reader that a conversion drives: the cells and their groups from the
// opening, then each group's grids, warnings and failed cells as values.
TEST(GeoTiffFiles, ReadAGroupOfCellsAtATime) {
    NEED_GDAL();
    TempDir dir;
    // Five cells in a row, 80 to 75 W, the raster a row short of their south row.
    geotiff_raster(dir / "row.tif", {"--x0=-80*D", "--y0=36*D", "--dx=3*S", "--dy=3*S", "--cols", "6001", "--rows", "1200",
                                     "--co", "COMPRESS=DEFLATE", "--co", "TILED=YES"});
    ElevationInput input;
    // The opening goes in two steps: the first call recognises the file and fills input.raster,
    // which the second one needs.
    ASSERT_EQ(open_elevation_input(dir / "row.tif", input), "");
    GeoTiffConversion conversion;
    ASSERT_EQ(open_geotiff_conversion(dir / "row.tif", input.raster, conversion), "");
    // The missing south row is known from the georeferencing, yet it is not reported at the
    // opening: the warnings come with the group whose tiles they concern.
    EXPECT_EQ(conversion.warnings, std::vector<std::string>{});
    // Groups are half-open ranges of cells, [start, end). Five cells make two groups if
    // CELLS_AT_ONCE is 3 or 4; with another value this count and the ranges below have to be
    // changed.
    ASSERT_EQ(conversion.groups.size(), 2u);
    EXPECT_EQ(conversion.groups[0].start, 0u);
    EXPECT_EQ(conversion.groups[0].end, CELLS_AT_ONCE);
    EXPECT_EQ(conversion.groups[1].start, CELLS_AT_ONCE);
    EXPECT_EQ(conversion.groups[1].end, 5u);
    std::vector<std::string> names;
    for (std::size_t group = 0; group < conversion.groups.size(); ++group) {
        SCOPED_TRACE(group);
        std::vector<int> told;
        const GroupRead read = read_cell_group(conversion, group, [&](int column) { told.push_back(column); });
        EXPECT_EQ(read.refused, "");
        // One call for each of 1200 columns, counted down from 1199 to 0, whatever the number of
        // cells in the group: the cells of a group are read side by side, and progress is told
        // once for them all.
        ASSERT_EQ(told.size(), 1200u);
        for (std::size_t k = 0; k < told.size(); ++k) EXPECT_EQ(told[k], 1199 - static_cast<int>(k));
        std::vector<std::string> warnings;
        for (const CellRead& cell : read.cells) {
            EXPECT_EQ(cell.failed, "");
            ASSERT_NE(cell.grid, nullptr);
            names.push_back(tile_file_name(cell.bounds));
            // The last row is at 36 N less 1199 * 3", one step north of 35 N. That makes a warning
            // for each cell, in the order of the cells, and neither a refusal nor a failed cell:
            // the grids are still there.
            warnings.push_back("the south row of " + names.back() + " is void: the raster ends short of 35 N");
        }
        EXPECT_EQ(read.warnings, warnings);
    }
    // Gathered over both groups, so it shows that no cell is left out or read twice where one
    // group ends and the next starts.
    EXPECT_EQ(names, (std::vector<std::string>{"35:36:79:80.elv", "35:36:78:79.elv", "35:36:77:78.elv", "35:36:76:77.elv",
                                               "35:36:75:76.elv"}));
}
