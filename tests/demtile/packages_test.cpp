// Elevation files as the providers package them: the ASTER GDEM's zip of
// its elevations and its count of scenes, the Copernicus DEM's tar of its
// DEM/, AUXFILES/, INFO/ and PREVIEW/ folders (and the same unpacked), the
// companions and GDAL's side files that a folder of downloads holds, and a
// zip of more than 2 GiB as Python's zipfile writes it (zip64). The
// rasters are written by GDAL (tests/geotiff_fixture.py), named and laid
// out as the agencies name and lay out theirs, and the tile each should
// give is worked out by the fixture script from GDAL's own reading.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compressed_fixture.h"
#include "dem_fixture.h"
#include "input/companion_names.h"
#include "geotiff/geotiff.h"
#include "process.h"
#include "demtile_tests.h"

namespace {

bool have(const char* tool) { return !find_on_path(tool).empty(); }

// The transcript of an input that gives one tile.
std::string transcript(const std::string& input, const std::string& tile) {
    return testing_support::transcript(input, {tile});
}

// The ASTER GDEM v3's pair for the cell N34 W078, as its user guide names
// and lays them out: 3601 x 3601 at 1", area-registered, Int16 with -9999
// voids (ASTGTMV003_N34W078_dem.tif), and the count of scenes of each
// sample, bytes on the same grid (ASTGTMV003_N34W078_num.tif).
const std::vector<std::string> ASTER_GRID = {"--x0=-78*D", "--y0=35*D", "--dx=S",  "--dy=S",
                                             "--cols",     "3601",      "--rows", "3601", "--area"};
void aster_pair(const std::string& folder) {
    std::vector<std::string> dem = ASTER_GRID, num = ASTER_GRID;
    dem.insert(dem.end(), {"--type", "Int16", "--voids", "997", "--void-value=-9999", "--co", "COMPRESS=DEFLATE"});
    num.insert(num.end(), {"--type", "Byte", "--co", "COMPRESS=DEFLATE"});
    geotiff_raster(folder + "/ASTGTMV003_N34W078_dem.tif", dem);
    geotiff_raster(folder + "/ASTGTMV003_N34W078_num.tif", num);
}

// A Copernicus GLO-90 package as the agency ships it, for the cell at
// (south, west): Copernicus_DSM_30_N34_00_W078_00/ with DEM/..._DEM.tif
// (1200 x 1200 at 3", point-registered, the first sample on the north-west
// whole degree), AUXFILES/ with the masks (_EDM, _FLM, _WBM bytes, _HEM
// Float32 on the DEM's grid) and the accuracy layer (_ACM.kml), PREVIEW/
// with the quicklook (_DEM_QL.tif) and the sources' layer (_SRC.kml),
// INFO/ with the licence (eula_F.pdf) and the tile's metadata (.xml).
std::string package_name(int south, int west) {
    char name[64];
    std::snprintf(name, sizeof name, "Copernicus_DSM_30_%c%02d_00_%c%03d_00", south < 0 ? 'S' : 'N', std::abs(south),
                  west < 0 ? 'W' : 'E', std::abs(west));
    return name;
}
std::string dem_path(int south, int west) {
    const std::string tile = package_name(south, west);
    return tile + "/DEM/" + tile + "_DEM.tif";
}
void copernicus_package(const TempDir& dir, int south, int west) {
    const std::string tile = package_name(south, west), folder = dir / tile;
    for (const char* sub : {"DEM", "AUXFILES", "PREVIEW", "INFO"}) std::filesystem::create_directories(folder + "/" + sub);
    const std::vector<std::string> grid = {"--x0=" + std::to_string(west) + "*D", "--y0=" + std::to_string(south + 1) + "*D",
                                           "--dx=3*S", "--dy=3*S", "--cols", "1200", "--rows", "1200"};
    auto with = [&grid](std::vector<std::string> more) {
        more.insert(more.begin(), grid.begin(), grid.end());
        return more;
    };
    geotiff_raster(dir / dem_path(south, west),
           with({"--co", "COMPRESS=DEFLATE", "--co", "PREDICTOR=3", "--co", "TILED=YES", "--co", "BLOCKXSIZE=256", "--co",
                 "BLOCKYSIZE=256"}));
    for (const char* mask : {"EDM", "FLM", "WBM"})
        geotiff_raster(folder + "/AUXFILES/" + tile + "_" + mask + ".tif", with({"--type", "Byte", "--co", "COMPRESS=DEFLATE"}));
    geotiff_raster(folder + "/AUXFILES/" + tile + "_HEM.tif", with({"--co", "COMPRESS=DEFLATE"}));
    geotiff_raster(folder + "/PREVIEW/" + tile + "_DEM_QL.tif",
           {"--x0=" + std::to_string(west) + "*D", "--y0=" + std::to_string(south + 1) + "*D", "--dx=30*S", "--dy=30*S",
            "--cols", "120", "--rows", "120", "--type", "Byte"});
    fixtures::write_file(folder + "/AUXFILES/" + tile + "_ACM.kml", "<?xml version=\"1.0\"?>\n<kml/>\n");
    fixtures::write_file(folder + "/PREVIEW/" + tile + "_SRC.kml", "<?xml version=\"1.0\"?>\n<kml/>\n");
    fixtures::write_file(folder + "/INFO/eula_F.pdf", "%PDF-1.4\n%%EOF\n");
    fixtures::write_file(folder + "/" + tile + ".xml", "<?xml version=\"1.0\"?>\n<gmd:MD_Metadata/>\n");
}

}  // namespace

// Each product's companions by its naming rule; GDAL's side files and a
// world file by theirs; anything else is not one.
TEST(ElevationPackages, CompanionNames) {
    struct Case {
        const char* name;
        const char* text;  // "" for none
    };
    const Case cases[] = {
        {"ASTGTMV003_N34W078_num.tif", "the ASTER GDEM's count of scenes, not elevations"},
        {"ASTGTM2_N34W078_num.tif", "the ASTER GDEM's count of scenes, not elevations"},
        {"ASTGTMV003_N34W078_dem.tif", ""},
        {"ASTWBDV001_N34W078_att.tif", "the ASTER Water Bodies Database's classes of water, not elevations"},
        {"ASTWBDV001_N34W078_dem.tif", ""},
        {"Copernicus_DSM_10_N34_00_W078_00_HEM.tif", "the Copernicus DEM's height error mask (HEM), not elevations"},
        {"Copernicus_DSM_COG_10_N34_00_W078_00_WBM.tif", "the Copernicus DEM's water body mask (WBM), not elevations"},
        {"Copernicus_DSM_10_N34_00_W078_00_EDM.tif", "the Copernicus DEM's editing mask (EDM), not elevations"},
        {"Copernicus_DSM_10_N34_00_W078_00_FLM.tif", "the Copernicus DEM's filling mask (FLM), not elevations"},
        {"Copernicus_DSM_10_N34_00_W078_00_DEM_QL.tif", "the Copernicus DEM's quicklook (a preview picture), not elevations"},
        {"Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif", ""},
        {"ALPSMLC30_N034W078_MSK.tif", "the ALOS World 3D's mask, not elevations"},
        {"ALPSMLC30_N034W078_STK.tif", "the ALOS World 3D's count of stacked scenes, not elevations"},
        {"N034W078_AVE_STK.tif", "the ALOS World 3D's count of stacked scenes, not elevations"},
        {"ALPSMLC30_N034W078_DSM.tif", ""},
        {"N34W078.num", "the SRTM's count of scenes and source of each sample (.num), not elevations"},
        {"n34w078.swb", "NASADEM's water body mask (.swb), not elevations"},
        {"N34W078.hgt", ""},
        {"x.tif.aux.xml", "GDAL's side file of a raster's statistics and metadata (.aux.xml), not elevations"},
        {"x.tif.ovr", "GDAL's overviews of a raster (.ovr), not elevations"},
        {"x.tif.msk", "GDAL's mask of a raster's valid samples (.msk), not elevations"},
        {"x.prj", "a coordinate system's description (.prj), not elevations"},
        {"x.tfw", "a world file (.tfw: where a raster lies), not elevations"},
        {"x.xml", "a metadata document (.xml), not elevations"},
        {"mask.tif", ""},
        {"wilmington-e", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(demtile::companion_text(c.name), c.text) << c.name;
}

// `demtile -d t dems/*` over a folder of downloads: the elevation raster's
// tile, and every companion and side file passed over with what it is, no
// failure; a VRT refused as one; an 8-bit raster that no naming tells
// converted, with a warning.
TEST(ElevationPackages, CompanionsAndSideFilesPassedOver) {
    NEED_GDAL();
    TempDir dir;
    std::filesystem::create_directory(dir / "dems");
    std::filesystem::create_directory(dir / "t");
    aster_pair(dir / "dems");
    const std::string dem = "dems/ASTGTMV003_N34W078_dem.tif";
    const std::string expected = expected_tile(dir, 34, -78, {dir / dem}, "-9999");
    // GDAL's own side files: statistics (.aux.xml), overviews (.ovr), a
    // world file and the coordinate system; the rest by their products.
    ASSERT_TRUE(shell(dir, "gdalinfo -stats " + dem + " > /dev/null && gdaladdo -q -ro " + dem +
                               " 2 4 && gdal_translate -q -of GTiff -co TFW=YES " + dem +
                               " dems/copy.tif && rm dems/copy.tif && gdalsrsinfo -o wkt1_esri EPSG:4326 > dems/copy.prj && "
                               "gdalbuildvrt -q mosaic.vrt " + dem));
    ASSERT_TRUE(std::filesystem::exists(dir / (dem + ".aux.xml")) && std::filesystem::exists(dir / (dem + ".ovr")) &&
                std::filesystem::exists(dir / "dems/copy.tfw"));
    geotiff_raster(dir / "dems/Copernicus_DSM_10_N34_00_W078_00_HEM.tif",
           {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1200", "--rows", "1200"});
    fixtures::write_file(dir / "dems/N34W078.num", std::string(12967201, '\x03'));  // SRTMGL1's: a byte a sample
    fixtures::write_file(dir / "dems/n34w078.swb", std::string(12967201, '\0'));
    fixtures::write_file(dir / "dems/ASTGTMV003_N34W078.xml", "<?xml version=\"1.0\"?>\n<GranuleMetaDataFile/>\n");

    const ProcessResult run = demtile_in(dir, {"-d", "t", "dems/ASTGTMV003_N34W078.xml", dem, dem + ".aux.xml", dem + ".ovr",
                                               "dems/ASTGTMV003_N34W078_num.tif", "dems/Copernicus_DSM_10_N34_00_W078_00_HEM.tif",
                                               "dems/N34W078.num", "dems/copy.prj", "dems/copy.tfw", "dems/n34w078.swb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, transcript(dem, "t/34:35:77:78.elv"));
    EXPECT_EQ(run.err,
              "*** \"dems/ASTGTMV003_N34W078.xml\": passed over: a metadata document (.xml), not elevations\n"
              "*** \"" + dem + ".aux.xml\": passed over: GDAL's side file of a raster's statistics and metadata (.aux.xml), not elevations\n"
              "*** \"" + dem + ".ovr\": passed over: GDAL's overviews of a raster (.ovr), not elevations\n"
              "*** \"dems/ASTGTMV003_N34W078_num.tif\": passed over: the ASTER GDEM's count of scenes, not elevations\n"
              "*** \"dems/Copernicus_DSM_10_N34_00_W078_00_HEM.tif\": passed over: the Copernicus DEM's height error mask (HEM), not elevations\n"
              "*** \"dems/N34W078.num\": passed over: the SRTM's count of scenes and source of each sample (.num), not elevations\n"
              "*** \"dems/copy.prj\": passed over: a coordinate system's description (.prj), not elevations\n"
              "*** \"dems/copy.tfw\": passed over: a world file (.tfw: where a raster lies), not elevations\n"
              "*** \"dems/n34w078.swb\": passed over: NASADEM's water body mask (.swb), not elevations\n");
    EXPECT_EQ(entries(dir).size(), 4u);  // dems, t, mosaic.vrt, expected.elv: nothing written beside the inputs
    EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), expected), "");

    // The companion alone writes nothing, under --quiet too, and fails nothing.
    std::filesystem::remove(dir / "t/34:35:77:78.elv");
    const ProcessResult alone = demtile_in(dir, {"-q", "-d", "t", "dems/ASTGTMV003_N34W078_num.tif"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "*** \"dems/ASTGTMV003_N34W078_num.tif\": passed over: the ASTER GDEM's count of scenes, not elevations\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));

    // A VRT is read through GDAL, by its content or its name, and gives the
    // tile its source gives; GDAL's side file by its content under another
    // name is passed over.
    std::filesystem::copy_file(dir / (dem + ".aux.xml"), dir / "statistics.txt");
    std::filesystem::copy_file(dir / "mosaic.vrt", dir / "mosaic.txt");
    const ProcessResult vrt = demtile_in(dir, {"-q", "-d", "t", "mosaic.vrt", "mosaic.txt", "statistics.txt"});
    EXPECT_EQ(vrt.status, 0);
    EXPECT_EQ(vrt.out, "");
    EXPECT_EQ(vrt.err, "*** \"mosaic.txt\": warning: t/34:35:77:78.elv replaces the tile \"mosaic.vrt\" gave earlier in "
                       "this run\n*** \"statistics.txt\": passed over: GDAL's side file of a raster's statistics and "
                       "metadata (.aux.xml), not elevations\n");
    // (The VRT has no NoData of its own: ASTER's -9999 is an elevation there.)
    EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), expected_tile(dir, 34, -78, {dir / "mosaic.vrt"})), "");
    std::filesystem::remove(dir / "t/34:35:77:78.elv");

    // An 8-bit raster that no product's naming tells is converted, with a
    // warning that it is of bytes.
    std::filesystem::copy_file(dir / "dems/ASTGTMV003_N34W078_num.tif", dir / "mask.tif");
    const std::string from_bytes = expected_tile(dir, 34, -78, {dir / "mask.tif"});
    const ProcessResult bytes = demtile_in(dir, {"-d", "t", "mask.tif"});
    EXPECT_EQ(bytes.status, 0) << bytes.err;
    EXPECT_EQ(bytes.out, transcript("mask.tif", "t/34:35:77:78.elv"));
    EXPECT_EQ(bytes.err, "*** \"mask.tif\": warning: a raster of 8-bit samples, as masks and counts of scenes are, not "
                         "elevation products: its values are taken as elevations\n");
    EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), from_bytes), "");
}

// The ASTER GDEM's zip as downloaded (its elevations and its count of
// scenes), deflated or stored, and its elevations gzip-compressed: the
// elevations' tile, the count passed over without a word.
TEST(ElevationPackages, AsterZipAsDownloaded) {
    NEED_GDAL();
    if (!have("zip") || !have("gzip")) GTEST_SKIP() << "no zip or gzip";
    TempDir dir;
    aster_pair(dir.path());
    const std::string expected = expected_tile(dir, 34, -78, {dir / "ASTGTMV003_N34W078_dem.tif"}, "-9999");
    ASSERT_TRUE(shell(dir, "zip -q ASTGTMV003_N34W078.zip ASTGTMV003_N34W078_dem.tif ASTGTMV003_N34W078_num.tif && "
                           "zip -q -0 stored.zip ASTGTMV003_N34W078_num.tif ASTGTMV003_N34W078_dem.tif && "
                           "zip -q num.zip ASTGTMV003_N34W078_num.tif && gzip -k ASTGTMV003_N34W078_dem.tif && "
                           "mkdir t && unzip -tq ASTGTMV003_N34W078.zip > /dev/null && unzip -tq stored.zip > /dev/null"));
    for (const char* input : {"ASTGTMV003_N34W078.zip", "stored.zip", "ASTGTMV003_N34W078_dem.tif.gz"}) {
        SCOPED_TRACE(input);
        const ProcessResult run = demtile_in(dir, {"-d", "t", input});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, "t/34:35:77:78.elv"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), expected), "");
        std::filesystem::remove(dir / "t/34:35:77:78.elv");
    }
    // The pair unpacked, under the README's xargs -P recipe, a process each:
    // the count is passed over with its note every round, and the tile left
    // is the elevations'.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ProcessOptions options;
        options.directory = dir.path();
        const ProcessResult run = run_program(
            {"/bin/sh", "-c",
             "printf '%s\\0' ASTGTMV003_N34W078_num.tif ASTGTMV003_N34W078_dem.tif | xargs -0 -P 2 -n 1 sh -c '" +
                 std::string(DEMTILE_PROGRAM) + " -q -d t \"$@\" || exit 1' sh"},
            options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "*** \"ASTGTMV003_N34W078_num.tif\": passed over: the ASTER GDEM's count of scenes, not elevations\n");
        EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), expected), "");
        std::filesystem::remove(dir / "t/34:35:77:78.elv");
    }
    // A zip of companions alone (as NASA ships an SRTM tile's .num) is
    // passed over as what it holds; a companion beside another file is no
    // elevation file, and the zip is refused.
    fixtures::write_file(dir / "N34W078.num", std::string(1442401, '\x01'));
    fixtures::write_file(dir / "readme.txt", "the counts of 2000\n");
    ASSERT_TRUE(shell(dir, "zip -q N34W078.SRTMGL3N.num.zip N34W078.num && zip -q mixed.zip N34W078.num readme.txt"));
    const ProcessResult num = demtile_in(dir, {"-d", "t", "num.zip", "N34W078.SRTMGL3N.num.zip", "mixed.zip"});
    EXPECT_EQ(num.status, 255);
    EXPECT_EQ(num.out, "");
    EXPECT_EQ(num.err, "*** \"num.zip\": passed over: the zip holds only \"ASTGTMV003_N34W078_num.tif\", the ASTER "
                       "GDEM's count of scenes, not elevations\n"
                       "*** \"N34W078.SRTMGL3N.num.zip\": passed over: the zip holds only \"N34W078.num\", the SRTM's "
                       "count of scenes and source of each sample (.num), not elevations\n"
                       "*** \"mixed.zip\": the zip holds no elevation file (.hgt, .dem, .tif or a name without an "
                       "extension): it holds \"N34W078.num\" and \"readme.txt\"\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
}

// The Copernicus DEM's tar packages: read as they are, plain or
// gzip-compressed, their tile's south row and east column from the
// neighbours' packages beside them; and the same unpacked, the neighbours
// in their own DEM/ folders. A neighbour that is missing is named by every
// place looked at, and one that is a FIFO is never opened.
TEST(ElevationPackages, CopernicusTarsAndTheirNeighbours) {
    NEED_GDAL();
    if (!have("zip")) GTEST_SKIP() << "no zip";
    TempDir dir;
    const int cells[4][2] = {{34, -78}, {33, -78}, {34, -77}, {33, -77}};
    std::vector<std::string> rasters;
    std::string tars;
    for (const auto& cell : cells) {
        copernicus_package(dir, cell[0], cell[1]);
        rasters.push_back(dir / dem_path(cell[0], cell[1]));
        tars += " && tar cf packed/" + package_name(cell[0], cell[1]) + ".tar " + package_name(cell[0], cell[1]);
    }
    const std::string expected = expected_tile(dir, 34, -78, rasters);
    ASSERT_TRUE(shell(dir, "mkdir packed t" + tars + " && gzip -c packed/" + package_name(34, -78) + ".tar > packed/" +
                               package_name(34, -78) + ".tar.gz"));
    const std::string tile = "t/34:35:77:78.elv";
    auto converts = [&](const std::string& input) {
        SCOPED_TRACE(input);
        const ProcessResult run = demtile_in(dir, {"-d", "t", input});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(input, tile));
        EXPECT_EQ(run.err, "");
        const std::string written = read_file(dir / tile);
        EXPECT_EQ(first_difference(written, expected), "");
        EXPECT_EQ(void_lines(written), 0);
        std::filesystem::remove(dir / tile);
    };
    converts("packed/" + package_name(34, -78) + ".tar");
    converts("packed/" + package_name(34, -78) + ".tar.gz");
    converts(dem_path(34, -78));  // unpacked

    // Unpacked, the south neighbour missing: every place looked at is
    // named, as given, no ".." added.
    std::filesystem::rename(dir / package_name(33, -78), dir / "elsewhere");
    const ProcessResult missing = demtile_in(dir, {"-d", "t", dem_path(34, -78)});
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.out, transcript(dem_path(34, -78), tile));
    const std::string south = package_name(33, -78);
    EXPECT_EQ(missing.err, "*** \"" + dem_path(34, -78) +
                               "\": warning: the south row of 34:35:77:78.elv is void: its south neighbour is not beside "
                               "it (none of \"" + package_name(34, -78) + "/DEM/" + south + "_DEM.tif\", \"" +
                               dem_path(33, -78) + "\", \"" + south + ".tar\" and \"" + south + ".zip\")\n");
    // The south row void but its south-east corner, the south-east neighbour's.
    EXPECT_EQ(first_difference(read_file(dir / tile),
                               expected_tile(dir, 34, -78, {rasters[0], rasters[2], rasters[3]})),
              "");
    std::filesystem::remove(dir / tile);

    // Its package beside the unpacked input's folder is read in its place,
    // a tar or a zip of the same layout.
    ASSERT_TRUE(shell(dir, "cd elsewhere && mkdir -p ../zipped/" + south + " && cp -r DEM AUXFILES ../zipped/" + south +
                               " && cd ../zipped && zip -qr ../" + south + ".zip " + south));
    converts(dem_path(34, -78));
    std::filesystem::remove(dir / (south + ".zip"));
    ASSERT_TRUE(shell(dir, "cp packed/" + south + ".tar ."));
    converts(dem_path(34, -78));

    // A FIFO of the east neighbour's name is never opened: its points are
    // void, with why, and the run does not wait.
    ASSERT_TRUE(shell(dir, "rm " + dem_path(34, -77) + " && mkfifo " + dem_path(34, -77)));
    const ProcessResult fifo = run_program({"/usr/bin/timeout", "60", DEMTILE_PROGRAM, "-d", dir / "t", dir / dem_path(34, -78)});
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(fifo.err, "*** \"" + dir / dem_path(34, -78) + "\": warning: the east column of 34:35:77:78.elv is void: its "
                            "east neighbour \"" + dir / dem_path(34, -77) + "\" cannot be read: not a regular file (a "
                            "FIFO or a device is never opened as a neighbour)\n");
}

// A zip of more than 2 GiB as Python's zipfile writes it: zip64 sizes and
// offsets from 2^31 bytes on, which minizip 1.1 misreads; unzip lists it.
// Its SRTM tile, after a stored entry of 2 GiB + 16 MiB, converts; a
// GeoTIFF entry of that size is refused by what demtile reads into memory.
// The zeros are holes of a sparse file: a few MB of disk.
TEST(ElevationPackages, Zip64EntriesOverTwoGigabytes) {
    NEED_GDAL();
    TempDir dir;
    fixtures::write_file(dir / "N34W078.hgt", fixtures::make_srtm(1201, fixtures::sample_elevation));
    const std::string script = R"(
import io, sys, zipfile
class Sparse(io.RawIOBase):
    """A file whose writes of zeros are left as holes."""
    def __init__(self, path):
        self.file, self.at, self.end = open(path, "wb"), 0, 0
    def writable(self): return True
    def seekable(self): return True
    def write(self, data):
        data = bytes(data)
        if data.count(0) != len(data):
            self.file.seek(self.at)
            self.file.write(data)
        self.at += len(data)
        self.end = max(self.end, self.at)
        return len(data)
    def tell(self): return self.at
    def seek(self, at, whence=0):
        self.at = at if whence == 0 else self.at + at if whence == 1 else self.end + at
        return self.at
    def close(self):
        self.file.truncate(self.end)
        self.file.close()
def big(archive, name, head=b""):
    with archive.open(zipfile.ZipInfo(name), "w", force_zip64=True) as entry:
        entry.write(head)
        zeros = bytes(1 << 24)
        for _ in range(129):
            entry.write(zeros)
out = Sparse(sys.argv[1])
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
    big(archive, "big.bin")
    archive.write("N34W078.hgt")
out.close()
out = Sparse(sys.argv[2])
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
    big(archive, "ASTGTMV003_N34W078_dem.tif", open("head.tif", "rb").read())
out.close()
)";
    fixtures::write_file(dir / "sparse_zip.py", script);
    geotiff_raster(dir / "head.tif", {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows", "1201"});
    ASSERT_TRUE(shell(dir, gdal_python() + " sparse_zip.py big.zip tif.zip && mkdir t plain"));
    struct stat status {};
    ASSERT_EQ(stat((dir / "big.zip").c_str(), &status), 0);
    EXPECT_GT(status.st_size, std::int64_t{1} << 31);
    EXPECT_LT(status.st_blocks * 512, 64 << 20);  // sparse
    if (have("unzip")) {
        EXPECT_TRUE(shell(dir, "unzip -l big.zip | grep -q '^2164260864 .*big.bin'"));
    }
    const ProcessResult plain = demtile_in(dir, {"-q", "-d", "plain", "N34W078.hgt"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProcessResult run = demtile_in(dir, {"-d", "t", "big.zip"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, transcript("big.zip", "t/34:35:77:78.elv"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), read_file(dir / "plain/34:35:77:78.elv")), "");
    // A byte of the tile changed near the zip's end: libarchive's checksum
    // of the entry finds it.
    {
        std::fstream zip(dir / "big.zip", std::ios::in | std::ios::out | std::ios::binary);
        zip.seekg(status.st_size - 5000);
        const char byte = static_cast<char>(zip.get() ^ 0x5a);
        zip.seekp(status.st_size - 5000);
        zip.put(byte);
    }
    std::filesystem::remove(dir / "t/34:35:77:78.elv");
    const ProcessResult damaged = demtile_in(dir, {"-d", "t", "big.zip"});
    EXPECT_EQ(damaged.status, 255);
    EXPECT_EQ(damaged.err.rfind("*** \"big.zip\": the zip cannot be read: ZIP bad CRC: 0x", 0), 0u) << damaged.err;
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
    const ProcessResult tif = demtile_in(dir, {"-d", "t", "tif.zip"});
    EXPECT_EQ(tif.status, 255);
    EXPECT_EQ(tif.err, "*** \"tif.zip\": the zip's entry \"ASTGTMV003_N34W078_dem.tif\" is a GeoTIFF of more than 512 MiB, "
                       "more than demtile reads into memory from a compressed file or an archive: unzip it first\n");
}

// A DEM or an SRTM tile in a tar archive, plain or gzip-compressed, is read
// as from a zip: the one elevation file, by its name and content; what
// cannot be read is refused in words.
TEST(ElevationPackages, TarArchivesOfDemsAndTiles) {
    if (!have("gzip")) GTEST_SKIP() << "no gzip";
    TempDir dir;
    fixtures::write_file(dir / "N34W078.hgt", fixtures::make_srtm(1201, fixtures::sample_elevation));
    fixtures::DemOptions options;
    fixtures::write_file(dir / "wilmington-e", fixtures::make_dem(options, fixtures::sample_elevation));
    fixtures::write_file(dir / "readme.txt", "the tiles of 2000\n");
    ASSERT_TRUE(shell(dir, "mkdir plain t && tar cf srtm.tar readme.txt N34W078.hgt && tar czf dem.tar.gz readme.txt "
                           "wilmington-e && tar cf both.tar N34W078.hgt wilmington-e && tar cf none.tar readme.txt && "
                           "head -c 100000 srtm.tar > cut.tar"));
    // A ustar archive as libarchive writes it, gzip-compressed, beside GNU tar's.
    fixtures::write_file(dir / "ustar.tgz", fixtures::make_tar({{"tiles/README", "the tiles of 2000\n"},
                                                                {"tiles/N34W078.hgt", read_file(dir / "N34W078.hgt")}},
                                                               true));
    struct Converted {
        const char* plain;
        const char* archive;
    };
    for (const Converted& c : {Converted{"N34W078.hgt", "srtm.tar"}, Converted{"N34W078.hgt", "ustar.tgz"},
                               Converted{"wilmington-e", "dem.tar.gz"}}) {
        SCOPED_TRACE(c.archive);
        const ProcessResult plain = demtile_in(dir, {"-q", "-d", "plain", c.plain});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const ProcessResult run = demtile_in(dir, {"-d", "t", c.archive});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, transcript(c.archive, "t/34:35:77:78.elv"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), read_file(dir / "plain/34:35:77:78.elv")), "");
    }
    std::filesystem::remove(dir / "t/34:35:77:78.elv");
    struct Case {
        const char* input;
        std::string err;
    };
    const Case refused[] = {
        {"both.tar", "the tar archive holds 2 elevation files, \"N34W078.hgt\" and \"wilmington-e\"; demtile converts a "
                     "tar archive holding exactly one"},
        {"none.tar", "the tar archive holds no elevation file (.hgt, .dem, .tif or a name without an extension): it "
                     "holds \"readme.txt\""},
        {"cut.tar", "the tar archive cannot be read: Truncated input file (needed 2885120 bytes, only 98464 available)"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.input);
        const ProcessResult run = demtile_in(dir, {"-d", "t", c.input});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("*** \"") + c.input + "\": " + c.err + "\n");
    }
    ProcessOptions piped;
    piped.input = read_file(dir / "srtm.tar");
    piped.directory = dir.path();
    const ProcessResult pipe = run_program({DEMTILE_PROGRAM, "-d", "t", "-"}, piped);
    EXPECT_EQ(pipe.status, 255);
    EXPECT_EQ(pipe.err, "*** \"-\": the tar archive can only be read from a file, not from a pipe: give its name\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
}

// Where a Copernicus tile's south neighbour is looked for, in each layout
// the product ships, from the input's path as given: never with "..".
TEST(ElevationPackages, CopernicusNeighbourPlaces) {
    const std::string cog = "Copernicus_DSM_COG_30_N34_00_W078_00_DEM.tif";
    const std::string cog_south = "Copernicus_DSM_COG_30_N33_00_W078_00_DEM.tif";
    const std::string cog_folder = "Copernicus_DSM_COG_30_N33_00_W078_00_DEM/";
    const std::string tile = "Copernicus_DSM_30_N34_00_W078_00_DEM.tif";
    const std::string south = "Copernicus_DSM_30_N33_00_W078_00_DEM.tif";
    const std::string package = "Copernicus_DSM_30_N33_00_W078_00";
    struct Case {
        std::string path, name;
        std::vector<std::string> places;
    };
    const Case cases[] = {
        {"dems/" + cog, cog, {"dems/" + cog_south, "dems/" + cog_folder + cog_south}},
        {cog, cog, {cog_south, cog_folder + cog_south}},
        {"dems/Copernicus_DSM_COG_30_N34_00_W078_00_DEM/" + cog, cog,
         {"dems/Copernicus_DSM_COG_30_N34_00_W078_00_DEM/" + cog_south, "dems/" + cog_folder + cog_south}},
        {"/data/Copernicus_DSM_COG_30_N34_00_W078_00_DEM/" + cog, cog,
         {"/data/Copernicus_DSM_COG_30_N34_00_W078_00_DEM/" + cog_south, "/data/" + cog_folder + cog_south}},
        {"dems/" + tile, tile,
         {"dems/" + south, "dems/" + package + "/DEM/" + south, "dems/" + package + ".tar", "dems/" + package + ".zip"}},
        {"dems/Copernicus_DSM_30_N34_00_W078_00/DEM/" + tile, tile,
         {"dems/Copernicus_DSM_30_N34_00_W078_00/DEM/" + south, "dems/" + package + "/DEM/" + south,
          "dems/" + package + ".tar", "dems/" + package + ".zip"}},
        {"Copernicus_DSM_30_N34_00_W078_00/DEM/" + tile, tile,
         {"Copernicus_DSM_30_N34_00_W078_00/DEM/" + south, package + "/DEM/" + south, package + ".tar",
          package + ".zip"}},
        {"dems/Copernicus_DSM_30_N34_00_W078_00.tar", tile,
         {"dems/" + south, "dems/" + package + "/DEM/" + south, "dems/" + package + ".tar", "dems/" + package + ".zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(demtile::neighbour_places(c.path, c.name, demtile::copernicus_name(c.name, {33, -78})), c.places);
    }
    // Given from inside its own folder, the folder above is the system's
    // absolute path of it.
    TempDir dir;
    const std::string own = dir / "Copernicus_DSM_30_N34_00_W078_00/DEM";
    std::filesystem::create_directories(own);
    const std::string here = std::filesystem::current_path();
    std::filesystem::current_path(own);
    const std::vector<std::string> places = demtile::neighbour_places(tile, tile, south);
    std::filesystem::current_path(here);
    const std::string above = std::filesystem::canonical(dir.path()).string() + "/";
    EXPECT_EQ(places, (std::vector<std::string>{south, above + package + "/DEM/" + south, above + package + ".tar",
                                                above + package + ".zip"}));
}

// A GeoTIFF read into memory from a damaged or cut compressed file is
// refused by the damage, before libtiff sees it, and writes nothing.
TEST(ElevationPackages, DamagedCompressedGeoTiffsRefusedInWords) {
    NEED_GDAL();
    if (!have("zip") || !have("gzip")) GTEST_SKIP() << "no zip or gzip";
    TempDir dir;
    geotiff_raster(dir / "N34W078.tif", {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows", "1201",
                                 "--type", "Int16"});
    ASSERT_TRUE(shell(dir, "mkdir t && gzip -c N34W078.tif > whole.tif.gz && head -c 200000 whole.tif.gz > cut.tif.gz && "
                           "zip -q whole.zip N34W078.tif"));
    // A byte of the deflated data changed, well inside the entry.
    std::string zip = read_file(dir / "whole.zip");
    zip[zip.size() / 2] = static_cast<char>(zip[zip.size() / 2] ^ 0x55);
    fixtures::write_file(dir / "damaged.zip", zip);
    struct Case {
        const char* input;
        std::vector<std::string> errs;  // any one of them, as zlib finds the damage
    };
    const Case cases[] = {
        {"cut.tif.gz", {"gzip: unexpected end of file"}},
        {"damaged.zip",
         {"the zip's entry \"N34W078.tif\" does not match its checksum: the zip is damaged",
          "the zip's entry \"N34W078.tif\" is damaged: its compressed data does not decompress"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ProcessResult run = demtile_in(dir, {"-d", "t", c.input});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
        bool matched = false;
        for (const std::string& err : c.errs) matched = matched || run.err == "*** \"" + std::string(c.input) + "\": " + err + "\n";
        EXPECT_TRUE(matched) << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
    }
}

// A GeoTIFF in a plain tar is read in place, from where its bytes stand in
// the tar (after its headers, a long name's too): a 52 MB raster converts
// within an address space of 48 MiB, where the same tar gzip-compressed,
// whose raster is read into memory, is refused for want of memory, cleanly.
TEST(ElevationPackages, TarEntriesReadInPlace) {
    NEED_GDAL();
    if (PROGRAMS_SANITIZED || !PROGRAMS_STATIC)
        GTEST_SKIP() << "sanitized or dynamically linked programs reserve more address space";
    if (!have("gzip")) GTEST_SKIP() << "no gzip";
    TempDir dir;
    const std::string folder = "downloads/" + std::string(60, 'a') + "/" + std::string(60, 'b');
    std::filesystem::create_directories(dir / folder);
    geotiff_raster(dir / (folder + "/ASTGTMV003_N34W078_dem.tif"),
           {"--x0=-78*D", "--y0=35*D", "--dx=S", "--dy=S", "--cols", "3601", "--rows", "3601", "--area"});
    const std::string expected = expected_tile(dir, 34, -78, {dir / (folder + "/ASTGTMV003_N34W078_dem.tif")});
    ASSERT_TRUE(shell(dir, "tar cf aster.tar downloads && rm -r downloads && gzip -1 -c aster.tar > aster.tar.gz && mkdir t"));
    ProcessOptions limited;
    limited.directory = dir.path();
    limited.address_space_limit = 48 << 20;
    const ProcessResult run = run_program({DEMTILE_PROGRAM, "-q", "-d", "t", "aster.tar"}, limited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(first_difference(read_file(dir / "t/34:35:77:78.elv"), expected), "");
    std::filesystem::remove(dir / "t/34:35:77:78.elv");
    const ProcessResult gz = run_program({DEMTILE_PROGRAM, "-q", "-d", "t", "aster.tar.gz"}, limited);
    EXPECT_EQ(gz.status, 255);
    EXPECT_EQ(gz.err, "*** \"aster.tar.gz\": Cannot allocate memory\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
}
