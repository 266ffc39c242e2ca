// Names that try to break placelist's documents, end to end: whatever a
// Gazetteer file's name holds, the CSV parses with Python's csv, the
// GeoJSON with Python's json, each feature on its own line, and each
// name reads back as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dem_fixture.h"
#include "placelist_tests.h"

using namespace placelist_tests;

namespace {

const std::string PYTHON = "/usr/bin/python3";
const char GEOJSON_START[] = "{\"type\":\"FeatureCollection\",\"features\":[\n";

std::vector<std::string> place_row(const std::string& geoid, const std::string& name) {
    return {"NJ", geoid, "1", name, "25", "A", "1", "0", "0", "0", "40.500000", "-74.250000"};
}

std::string feature(const std::string& properties) {
    return "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[-74.250000,40.500000]},\"properties\":{" +
           properties + "}}";
}

}  // namespace

// U+2028 and U+2029 are line ends to JavaScript before ES2019 and to
// readers that split on every Unicode line end (Python's splitlines), so a
// name that holds one would split its feature's line in two. They are
// written escaped, as the JSON of web pages writes them; the name reads
// back as it was.
TEST(HostileNames, UnicodeLineSeparatorsAreEscapedInGeoJson) {
    TempDir dir;
    const std::string name = "Line\xe2\x80\xa8Para\xe2\x80\xa9" "End";
    fixtures::write_file(dir / "places.txt", gazetteer({PLACE_HEADER, place_row("3400001", name)}));
    expect_runs(dir, {
        {{"--format=geojson", "places.txt"}, 0,
         GEOJSON_START + feature("\"name\":\"Line\\u2028Para\\u2029End\",\"GEOID\":\"3400001\",\"LSAD\":\"25\"") + "\n]}\n", ""},
        // The CSV has no escapes: the name stays as it is, inside a field
        // that no CSV reader ends there.
        {{"--format=csv", "places.txt"}, 0, "name,latitude,longitude\r\n" + name + ",40.500000,74.250000\r\n", ""},
    });
    if (!std::filesystem::exists(PYTHON)) GTEST_SKIP() << PYTHON << " is not installed";
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult run = run_program({PLACELIST_PROGRAM, "--format=geojson", "places.txt"}, options);
    fixtures::write_file(dir / "places.geojson", run.out);
    const ProcessResult read = run_program(
        {PYTHON, "-c",
         "import json, sys\n"
         "text = open(sys.argv[1], encoding='utf-8').read()\n"
         "assert len(text.splitlines()) == 3, text.splitlines()\n"
         "print(ascii(json.loads(text)['features'][0]['properties']['name']))\n",
         dir / "places.geojson"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "'Line\\u2028Para\\u2029End'\n");
}
