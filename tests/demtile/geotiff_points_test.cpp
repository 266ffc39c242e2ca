// A raster of whole meters whose samples lie on the tile's points has its
// samples copied as the points, into grids or (in a run without a
// picture) into SRTM points. Either gives the points the plain rule gives
// (raster_sampling.h: each point through the samples' elevations and
// their weights), layout by layout; where the samples are not the points
// (between them, scaled, floating-point) every reading goes by the plain
// rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geotiff/geotiff.h"
#include "input/elevation_input.h"
#include "demtile_tests.h"

namespace {

using namespace demtile;

// How a test reads a raster's cells: every point by the plain rule; the
// copy into grids where it applies; or into SRTM points, as a run without
// a picture reads them.
enum class Reading { plain_rule, into_grids, into_points };

// Every point of every cell of the raster, group by group.
std::vector<std::int32_t> all_points(const std::string& path, Reading reading, std::size_t& cells,
                                     std::size_t& cells_in_points) {
    std::vector<std::int32_t> points;
    ElevationInput input;
    EXPECT_EQ(open_elevation_input(path, input), "");
    GeoTiffConversion conversion;
    EXPECT_EQ(open_geotiff_conversion(path, input.raster, conversion), "");
    conversion.plain_rule = reading == Reading::plain_rule;
    conversion.points_for_tiles = reading == Reading::into_points;
    cells = 0;
    cells_in_points = 0;
    for (std::size_t group = 0; group < conversion.groups.size(); ++group) {
        const GroupRead read = read_cell_group(conversion, group, nullptr);
        EXPECT_EQ(read.refused, "");
        for (const CellRead& cell : read.cells) {
            EXPECT_EQ(cell.failed, "");
            // Each cell in one form: a grid, or points.
            EXPECT_NE(cell.grid == nullptr, cell.points == nullptr);
            ++cells;
            cells_in_points += cell.points != nullptr;
            for (int column = 0; column < PROFILE_POINTS; ++column)
                for (int row = 0; row < PROFILE_POINTS; ++row)
                    points.push_back(cell.points != nullptr ? srtm_cell(*cell.points, row, column)
                                                            : demtile::cell(*cell.grid, row, column));
        }
    }
    return points;
}

TEST(GeoTiffPoints, CopiedSamplesAsThePlainRuleGivesThem) {
    NEED_GDAL();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool copied = true;  // whole meters on the points
        std::size_t cells = 1;
    };
    // 1" samples on whole seconds (ASTER GDEM's grid) unless a case moves them.
    const std::vector<std::string> one_second = {"--x0=-78*D", "--y0=35*D", "--dx=S", "--dy=S", "--cols", "3601",
                                                 "--rows", "3601", "--area"};
    const Case cases[] = {
        {"Int16 strips, uncompressed, NoData", {"--type", "Int16", "--voids", "97", "--void-value=-9999", "--nodata=-9999"}},
        {"Int16 strips, the product's void without NoData", {"--type", "Int16", "--voids", "97", "--void-value=-32768"}},
        {"Int16 tiles, uncompressed", {"--type", "Int16", "--voids", "97", "--void-value=-500", "--nodata=-500", "--co",
                                       "TILED=YES", "--co", "BLOCKXSIZE=256", "--co", "BLOCKYSIZE=256"}},
        {"Int16 tiles, DEFLATE", {"--type", "Int16", "--co", "TILED=YES", "--co", "COMPRESS=DEFLATE"}},
        {"Int16 in one strip, decoded a row at a time", {"--type", "Int16", "--co", "BLOCKYSIZE=3601"}},
        {"Int16, big-endian", {"--type", "Int16", "--co", "ENDIANNESS=BIG", "--voids", "89", "--void-value=-32768"}},
        {"UInt16", {"--type", "UInt16"}},
        // Past the largest elevation: a void by its value, NoData or not.
        {"Int32, voids past the largest elevation", {"--type", "Int32", "--voids", "97", "--void-value=-40000"}},
        {"Int32 tiles, NoData", {"--type", "Int32", "--voids", "97", "--void-value=-500", "--nodata=-500", "--co",
                                 "TILED=YES"}},
        {"Float32 strips", {"--voids", "97", "--void-value=-500", "--nodata=-500"}, false},
        {"Int32 in decimeters, GDAL's scale and offset", {"--type", "Int32", "--scale", "0.1", "--offset", "-100"}, false},
        {"sparse Int16 strips with NoData", {"--type", "Int16", "--nodata=-500", "--co", "SPARSE_OK=TRUE", "--co",
                                             "BLOCKYSIZE=8", "--blank", "600:1800,0:3601"}},
        {"sparse Int16 tiles without NoData", {"--type", "Int16", "--co", "SPARSE_OK=TRUE", "--co", "TILED=YES", "--blank",
                                               "0:1024,512:2048"}},
        // The samples half a second east: the points lie between columns.
        {"Int16, columns between the points", {"--type", "Int16", "--x0=-78*D+S//2"}, false},
        // Half a second north: between rows.
        {"Int16, rows between the points", {"--type", "Int16", "--y0=35*D+S//2"}, false},
        // Two cells across, 3" apart: one group of two grids.
        {"Int16 at 3 seconds, two cells", {"--type", "Int16", "--dx=3*S", "--dy=3*S", "--cols", "2401", "--rows", "1201",
                                           "--voids", "97", "--void-value=-9999", "--nodata=-9999"}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = one_second;
        args.insert(args.end(), c.options.begin(), c.options.end());
        geotiff_raster(dir / "r.tif", args);
        std::size_t plain_cells = 0, plain_in_points = 0;
        const std::vector<std::int32_t> plain = all_points(dir / "r.tif", Reading::plain_rule, plain_cells, plain_in_points);
        EXPECT_EQ(plain_cells, c.cells);
        EXPECT_EQ(plain_in_points, 0u);
        std::size_t voids = 0;
        for (std::int32_t point : plain) voids += point == TILE_VOID;
        EXPECT_LT(voids, plain.size());
        for (const Reading reading : {Reading::into_grids, Reading::into_points}) {
            SCOPED_TRACE(reading == Reading::into_grids ? "into grids" : "into points");
            std::size_t copied_cells = 0, in_points = 0;
            const std::vector<std::int32_t> copied = all_points(dir / "r.tif", reading, copied_cells, in_points);
            EXPECT_EQ(copied_cells, c.cells);
            EXPECT_EQ(in_points, reading == Reading::into_points && c.copied ? c.cells : 0);
            ASSERT_EQ(copied.size(), plain.size());
            std::size_t differences = 0, first = 0;
            for (std::size_t i = 0; i < copied.size(); ++i)
                if (copied[i] != plain[i] && differences++ == 0) first = i;
            EXPECT_EQ(differences, 0u) << "first at point " << first << ": " << copied[first] << " against " << plain[first];
        }
    }
}

}  // namespace
