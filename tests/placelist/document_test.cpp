// placelist's CSV and GeoJSON documents end to end: the exact text of each
// input kind, a failed run, and the documents read back by Python's csv
// and by GDAL, each against a reading of the input of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boundary_fixture.h"
#include "compressed_fixture.h"
#include "dbase_fixture.h"
#include "dem_fixture.h"
#include "place/place_line.h"
#include "placelist_tests.h"

using testing_support::first_difference;
using testing_support::read_file;
using namespace placelist_tests;

namespace {

const std::string PYTHON = "/usr/bin/python3";
const std::string CENSUS = CENSUS_DATA;

bool python_with_gdal() {
    return std::filesystem::exists(PYTHON) && run_program({PYTHON, "-c", "from osgeo import ogr"}).status == 0;
}

// A Gazetteer place file of the 2023 layout: a name with a comma, a
// Latin-1 name (not UTF-8), one with quotes and a backslash, and a point
// out of range.
std::string tricky_gazetteer() {
    return gazetteer({PLACE_HEADER,
                      {"TN", "4744310", "02405963", "Lynchburg, Moore County metropolitan government", "00", "A", "1", "0", "0",
                       "0", "35.282270", "-86.369800"},
                      {"NM", "3525200", "02410446", "Espa\xf1ola city", "25", "A", "1", "0", "0", "0", "35.990775", "-106.066971"},
                      {"NJ", "3499999", "00000001", "Say \"When\" \\ Town", "43", "S", "1", "0", "0", "0", "40.0", "-74"},
                      {"NJ", "3499998", "00000002", "Far city", "25", "A", "1", "0", "0", "0", "95.0", "-74"}});
}

const char TRICKY_MESSAGE[] =
    "*** \"places.txt\": GEOID 3499998: its point is out of range (INTPTLAT \"95.0\", INTPTLONG \"-74\"); no place line\n";

const char GEOJSON_START[] = "{\"type\":\"FeatureCollection\",\"features\":[\n";

std::string feature(const std::string& longitude, const std::string& latitude, const std::string& properties) {
    return "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[" + longitude + "," + latitude +
           "]},\"properties\":{" + properties + "}}";
}

// The Python that prints each row of a CSV document as NAME<tab>LAT<tab>LON,
// after checking its header.
const char CSV_ROWS[] =
    "import csv, sys\n"
    "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
    "    rows = list(csv.reader(f, strict=True))\n"
    "assert rows[0] == ['name', 'latitude', 'longitude'], rows[0]\n"
    "for row in rows[1:]:\n"
    "    assert len(row) == 3, row\n"
    "    sys.stdout.buffer.write(('\\t'.join(row) + '\\n').encode('utf-8'))\n";

// The Python that prints each feature of a GeoJSON document as GDAL reads
// it: NAME<tab>GEOID<tab>LSAD<tab>LON<tab>LAT, "-" for a property it lacks.
const char GEOJSON_FEATURES[] =
    "import sys\n"
    "from osgeo import ogr\n"
    "source = ogr.Open(sys.argv[1])\n"
    "assert source.GetDriver().GetName() == 'GeoJSON'\n"
    "layer = source.GetLayer(0)\n"
    "names = [layer.GetLayerDefn().GetFieldDefn(i).GetName() for i in range(layer.GetLayerDefn().GetFieldCount())]\n"
    "for f in layer:\n"
    "    g = f.GetGeometryRef()\n"
    "    assert g.GetGeometryName() == 'POINT'\n"
    "    codes = [f.GetField(n) if n in names and f.IsFieldSet(n) else '-' for n in ('GEOID', 'LSAD')]\n"
    "    text = '%s\\t%s\\t%s\\t%.6f\\t%.6f\\n' % (f.GetField('name'), codes[0], codes[1], g.GetX(), g.GetY())\n"
    "    sys.stdout.buffer.write(text.encode('utf-8'))\n";

ProcessResult python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PYTHON, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

// placelist's standard output written to `path`.
ProcessResult placelist_to(const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), PLACELIST_PROGRAM);
    ProcessOptions options;
    options.output = testing_support::Output::file;
    options.output_file = path;
    return run_program(args, options);
}

// Files, and the Python of a reading of them of its own.
struct ReadBack {
    std::vector<std::string> files;
    std::string script;
};

// The document of `format` of the files, read back by `reader`, gives what
// the independent reading gives.
void expect_read_back(const TempDir& dir, const std::string& format, const char* reader, const ReadBack& c) {
    SCOPED_TRACE(format + " of " + c.files[0]);
    const ProcessResult expected = python(c.script, c.files);
    ASSERT_EQ(expected.status, 0) << expected.err;
    std::vector<std::string> args = {"--format=" + format};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const ProcessResult run = placelist_to(dir / ("places." + format), args);
    EXPECT_EQ(run.status, 0) << run.err;
    const ProcessResult read_back = python(reader, {dir / ("places." + format)});
    ASSERT_EQ(read_back.status, 0) << read_back.err;
    EXPECT_GT(lines_of(read_back.out).size(), 2u);
    EXPECT_EQ(first_difference(read_back.out, expected.out), "");
}

}  // namespace

// Each input kind as each document has it: names quoted and escaped where
// they must be, in UTF-8 from Latin-1, the numbers as the lines have them
// (GeoJSON's longitude east-positive), the GEOID and LSAD where the file
// has them; the lines stay as they were.
TEST(Documents, EveryInputKindInEachForm) {
    TempDir dir;
    fixtures::write_file(dir / "places.txt", tricky_gazetteer());
    const std::vector<fixtures::Place> pair = {{7, -74.75, 40.22, "Trenton", 4}, {8, -105.23, 38.44, "Ca\xf1on City", 4}};
    fixtures::write_file(dir / "pl34_d00.dat", fixtures::make_coordinates(pair));
    fixtures::write_file(dir / "pl34_d00a.dat", fixtures::make_attributes(pair));
    fixtures::write_file(dir / "places.dbf",
                         fixtures::dbase_table({{"GEOID", 7}, {"NAME", 40}, {"LSAD", 2}, {"INTPTLAT", 11}, {"INTPTLON", 12}},
                                               {{"7203000", "A\xf1" "asco", "62", "+18.2826720", "-067.1405470"},
                                                {"3474000", "Trenton", "25", "+40.2236049", "-074.7640052"}}));
    fixtures::write_file(dir / "header.txt", gazetteer({PLACE_HEADER}));

    const std::string lynchburg_name = "Lynchburg, Moore County metropolitan government";
    const std::string espanola = "Espa\xc3\xb1ola city";
    const std::string csv_gazetteer = "name,latitude,longitude\r\n\"" + lynchburg_name + "\",35.282270,86.369800\r\n" + espanola +
                                      ",35.990775,106.066971\r\n\"Say \"\"When\"\" \\ Town\",40.000000,74.000000\r\n";
    const std::string geojson_gazetteer =
        GEOJSON_START +
        feature("-86.369800", "35.282270", "\"name\":\"" + lynchburg_name + "\",\"GEOID\":\"4744310\",\"LSAD\":\"00\"") + ",\n" +
        feature("-106.066971", "35.990775", "\"name\":\"" + espanola + "\",\"GEOID\":\"3525200\",\"LSAD\":\"25\"") + ",\n" +
        feature("-74.000000", "40.000000", "\"name\":\"Say \\\"When\\\" \\\\ Town\",\"GEOID\":\"3499999\",\"LSAD\":\"43\"") +
        "\n]}\n";
    const std::string pair_features =
        feature("-74.750000", "40.220000", "\"name\":\"Trenton\"") + ",\n" +
        feature("-105.230000", "38.440000", "\"name\":\"Ca\xc3\xb1on City\"");
    const std::string table_features =
        feature("-67.140547", "18.282672", "\"name\":\"A\xc3\xb1" "asco\",\"GEOID\":\"7203000\",\"LSAD\":\"62\"") + ",\n" +
        feature("-74.764005", "40.223605", "\"name\":\"Trenton\",\"GEOID\":\"3474000\",\"LSAD\":\"25\"");
    expect_runs(dir, {
        {{"places.txt"}, 0,
         "Lynchburg, Moore County metropolitan government, 35.282270, 86.369800\nEspa\xf1ola city, 35.990775, 106.066971\n"
         "Say \"When\" \\ Town, 40.000000, 74.000000\n",
         TRICKY_MESSAGE},
        {{"--format=csv", "places.txt"}, 0, csv_gazetteer, TRICKY_MESSAGE},
        {{"places.txt", "--format", "csv", "--utf8"}, 0, csv_gazetteer, TRICKY_MESSAGE},
        {{"--format=geojson", "places.txt"}, 0, geojson_gazetteer, TRICKY_MESSAGE},
        {{"--format=csv", "pl34"}, 0, "name,latitude,longitude\r\nTrenton,40.220000,74.750000\r\nCa\xc3\xb1on City,38.440000,105.230000\r\n", ""},
        {{"--format=geojson", "pl34"}, 0, GEOJSON_START + pair_features + "\n]}\n", ""},
        {{"--format=csv", "places.dbf"}, 0,
         "name,latitude,longitude\r\nA\xc3\xb1" "asco,18.282672,67.140547\r\nTrenton,40.223605,74.764005\r\n", ""},
        {{"--format=geojson", "places.dbf"}, 0, GEOJSON_START + table_features + "\n]}\n", ""},
        // One document of every file, in the order given.
        {{"--format=geojson", "pl34", "places.dbf"}, 0, GEOJSON_START + pair_features + ",\n" + table_features + "\n]}\n", ""},
        // A run of no places: the header alone, an empty collection.
        {{"--format=csv", "header.txt"}, 0, "name,latitude,longitude\r\n", ""},
        {{"--format=geojson", "header.txt"}, 0, std::string(GEOJSON_START) + "]}\n", ""},
    });
}

// A file that cannot be read fails the run (status 1) and the next one
// follows, as with the lines: the CSV's rows go out as they come; the
// GeoJSON document is not closed, so that no reader takes part of the
// places for all of them. The features before the end are whole: closed
// by hand, they parse, even where a zip's entry of a wrong checksum
// dropped the features it held.
TEST(Documents, AFailedRunLeavesTheGeoJsonOpen) {
    TempDir dir;
    fixtures::write_file(dir / "one.txt", gazetteer({PLACE_HEADER, {"NJ", "3474000", "1", "Trenton city", "25", "A", "1", "0",
                                                                    "0", "0", "40.223749", "-74.764001"}}));
    // An entry of many places, read on well before its end, where its
    // checksum is found wrong.
    std::vector<std::vector<std::string>> lost(5000, {"NJ", "3400001", "1", "Lost city", "25", "A", "1", "0", "0", "0", "40.1", "-74.1"});
    lost.insert(lost.begin(), PLACE_HEADER);
    std::string zip = fixtures::make_zip({{"two.txt", gazetteer(lost), false}});
    const std::size_t at = zip.rfind("Lost");
    ASSERT_NE(at, std::string::npos);  // stored, not deflated
    zip[at] = 'F';
    fixtures::write_file(dir / "bad.zip", zip);
    const std::string trenton = feature("-74.764001", "40.223749", "\"name\":\"Trenton city\",\"GEOID\":\"3474000\",\"LSAD\":\"25\"");
    const std::string missing = "*** \"nosuch.txt\": File Not Found!\n";
    expect_runs(dir, {
        {{"--format=geojson", "one.txt", "nosuch.txt", "one.txt"}, 1, GEOJSON_START + trenton + ",\n" + trenton, missing},
        {{"--format=geojson", "nosuch.txt"}, 1, GEOJSON_START, missing},
        {{"--format=csv", "one.txt", "nosuch.txt", "one.txt"}, 1,
         "name,latitude,longitude\r\nTrenton city,40.223749,74.764001\r\nTrenton city,40.223749,74.764001\r\n", missing},
        // A usage error writes no document at all.
        {{"--format=geojson", "--bogus", "one.txt"}, 1, "", "*** \"--bogus\": no such option\n" + SHORT_USAGE},
    });
    ProcessOptions options;
    options.directory = dir.path();
    // The dropped feature first: the next one is the document's first.
    const ProcessResult first = run_program({PLACELIST_PROGRAM, "--format=geojson", "bad.zip", "one.txt"}, options);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, GEOJSON_START + trenton);
    const ProcessResult run = run_program({PLACELIST_PROGRAM, "--format=geojson", "one.txt", "bad.zip", "one.txt"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, GEOJSON_START + trenton + ",\n" + trenton);
    EXPECT_EQ(run.err, first.err);
    EXPECT_EQ(run.err.rfind("*** \"bad.zip\": ", 0), 0u) << run.err;
    if (!std::filesystem::exists(PYTHON)) GTEST_SKIP() << PYTHON << " is not installed";
    fixtures::write_file(dir / "closed.json", run.out + "\n]}\n");
    const ProcessResult parsed =
        python("import json, sys\nprint(len(json.load(open(sys.argv[1]))['features']))\n", {dir / "closed.json"});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "2\n");
}

// The CSV of the Census Bureau's files read back by Python's csv gives the
// places a reading of its own gives: the 2000 place file's columns by its
// record layout (Latin-1 names, in UTF-8 here), the TIGER/Line table as
// GDAL reads it, and the names that need quotes.
TEST(Documents, CsvReadBackByPythonsCsv) {
    if (!python_with_gdal()) GTEST_SKIP() << "python3-gdal is not installed";
    TempDir dir;
    fixtures::write_file(dir / "places.txt", tricky_gazetteer());
    const std::string places2k = CENSUS + "/places2k_cut.txt", tracts = CENSUS + "/tl_2010_11_tract10.dbf";
    const ReadBack cases[] = {  // NAME<tab>LAT<tab>LON
        {{places2k},
         "import sys\n"
         "for line in open(sys.argv[1], encoding='latin-1', newline='\\n'):\n"
         "    text = '%s\\t%.6f\\t%.6f\\n' % (line[9:73].strip(), float(line[143:153]), -float(line[153:164]))\n"
         "    sys.stdout.buffer.write(text.encode('utf-8'))\n"},
        {{tracts},
         "import sys\nfrom osgeo import ogr\n"
         "source = ogr.Open(sys.argv[1])\n"
         "for f in source.GetLayer(0):\n"
         "    text = '%s\\t%.6f\\t%.6f\\n' % (f.GetField('NAME10'), float(f.GetField('INTPTLAT10')), -float(f.GetField('INTPTLON10')))\n"
         "    sys.stdout.buffer.write(text.encode('utf-8'))\n"},
        {{dir / "places.txt"},
         "import sys\n"
         "sys.stdout.buffer.write('Lynchburg, Moore County metropolitan government\\t35.282270\\t86.369800\\n'\n"
         "    'Espa\\u00f1ola city\\t35.990775\\t106.066971\\nSay \"When\" \\\\ Town\\t40.000000\\t74.000000\\n'.encode('utf-8'))\n"},
    };
    for (const ReadBack& c : cases) expect_read_back(dir, "csv", CSV_ROWS, c);
}

// The GeoJSON of the same files, opened by GDAL's GeoJSON driver, gives the
// same places: each a Point at the east-positive longitude and latitude,
// its name, GEOID and LSAD where the file has them.
TEST(Documents, GeoJsonReadByGdal) {
    if (!python_with_gdal()) GTEST_SKIP() << "python3-gdal is not installed";
    TempDir dir;
    fixtures::write_file(dir / "places.txt", tricky_gazetteer());
    const std::string places2k = CENSUS + "/places2k_cut.txt", tracts = CENSUS + "/tl_2010_11_tract10.dbf";
    const ReadBack cases[] = {  // NAME<tab>GEOID<tab>LSAD<tab>LON<tab>LAT
        {{places2k},
         "import sys\n"
         "for line in open(sys.argv[1], encoding='latin-1', newline='\\n'):\n"
         "    text = '%s\\t%s\\t-\\t%.6f\\t%.6f\\n' % (line[9:73].strip(), line[2:9], float(line[153:164]), float(line[143:153]))\n"
         "    sys.stdout.buffer.write(text.encode('utf-8'))\n"},
        {{tracts},
         "import sys\nfrom osgeo import ogr\n"
         "source = ogr.Open(sys.argv[1])\n"
         "for f in source.GetLayer(0):\n"
         "    text = '%s\\t%s\\t-\\t%.6f\\t%.6f\\n' % (f.GetField('NAME10'), f.GetField('GEOID10'), float(f.GetField('INTPTLON10')),\n"
         "                                         float(f.GetField('INTPTLAT10')))\n"
         "    sys.stdout.buffer.write(text.encode('utf-8'))\n"},
        {{dir / "places.txt"},
         "import sys\n"
         "sys.stdout.buffer.write('Lynchburg, Moore County metropolitan government\\t4744310\\t00\\t-86.369800\\t35.282270\\n'\n"
         "    'Espa\\u00f1ola city\\t3525200\\t25\\t-106.066971\\t35.990775\\n'\n"
         "    'Say \"When\" \\\\ Town\\t3499999\\t43\\t-74.000000\\t40.000000\\n'.encode('utf-8'))\n"},
    };
    for (const ReadBack& c : cases) expect_read_back(dir, "geojson", GEOJSON_FEATURES, c);
}

// The texts of a place in the documents, composed in process: escapes of
// a code's controls and of a Windows-1252 name, and the same place in
// every form.
TEST(Documents, ComposedPlaces) {
    placelist::Degrees latitude, longitude;
    ASSERT_TRUE(placelist::read_degrees("-0.5", latitude));
    ASSERT_TRUE(placelist::read_degrees("174.7633", longitude));
    struct Case {
        placelist::Document document;
        std::string name;
        placelist::TextEncoding encoding;
        std::string geoid, lsad;
        std::string expected;
    };
    const Case cases[] = {
        {placelist::Document::lines, "Auckland", placelist::TextEncoding::latin1, "1", "2", "Auckland, -0.500000, -174.763300\n"},
        {placelist::Document::csv, "Auckland", placelist::TextEncoding::latin1, "1", "2", "Auckland,-0.500000,-174.763300\r\n"},
        {placelist::Document::csv, " Pad ", placelist::TextEncoding::latin1, "", "", "\" Pad \",-0.500000,-174.763300\r\n"},
        {placelist::Document::csv, "\x93Quoted\x94", placelist::TextEncoding::windows1252, "", "",
         "\xe2\x80\x9cQuoted\xe2\x80\x9d,-0.500000,-174.763300\r\n"},
        {placelist::Document::geojson, "a\"b\\c", placelist::TextEncoding::utf8, "1\x01", "\x1b[2J",
         feature("174.763300", "-0.500000", "\"name\":\"a\\\"b\\\\c\",\"GEOID\":\"1\\u0001\",\"LSAD\":\"\\u001b[2J\"")},
        {placelist::Document::geojson, "\xc5\x8c" "ara", placelist::TextEncoding::utf8, "", "",
         feature("174.763300", "-0.500000", "\"name\":\"\xc5\x8c" "ara\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        placelist::PlaceFormat format;
        format.document = c.document;
        format.utf8 = c.document != placelist::Document::lines;
        std::string line;
        placelist::compose_place(line, c.name, c.encoding, latitude, longitude, format, {c.geoid, c.lsad});
        EXPECT_EQ(line, c.expected);
        // The second feature of a document has its comma before it.
        if (c.document == placelist::Document::geojson) {
            line.clear();
            placelist::compose_place(line, c.name, c.encoding, latitude, longitude, format, {c.geoid, c.lsad});
            EXPECT_EQ(line, ",\n" + c.expected);
            EXPECT_EQ(format.features, 2u);
        }
    }
}
