// Text files of other kinds given to demtile by mistake, end to end: each
// is refused as no DEM, never as a DEM of another coordinate system.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dem_fixture.h"
#include "demtile_tests.h"

using namespace testing_support;

// The first records of the CSV that placelist --format=csv writes of the
// Census Bureau's 2000 place file. Its digits fall where a DEM's header
// holds its planimetric reference system code, and read as 740978.
TEST(DemtileNotADem, PlaceListCsvIsNoDem) {
    std::string csv = "name,latitude,longitude\n";
    for (const char* record :
         {"Abbeville city,31.566367,85.251300", "Adamsville city,33.590411,86.949166", "Addison town,34.200042,87.177851",
          "Akron town,32.876425,87.740978", "Alabaster city,33.231162,86.823311", "Albertville city,34.263117,86.208672",
          "Alexander City city,32.933157,85.936008", "Alexandria CDP,33.773097,85.884688", "Aliceville city,33.126364,88.155197",
          "Allgood town,33.908591,86.512823", "Altoona town,34.031025,86.323044", "Andalusia city,31.308896,86.481926",
          "Anderson town,34.921223,87.266125", "Anniston city,33.664565,85.826287", "Arab city,34.327994,86.498613",
          "Ardmore town,34.987052,86.843228", "Argo town,33.685384,86.494524", "Ariton town,31.600112,85.718761",
          "Arley town,34.081499,87.210768", "Ashford town,31.183566,85.236415", "Ashland town,33.270783,85.836474",
          "Ashville city,33.836985,86.262218", "Athens city,34.793984,86.966354", "Atmore city,31.023183,87.492008",
          "Attalla city,34.015138,86.099208", "Auburn city,32.604064,85.479822"})
        csv += std::string(record) + "\n";
    std::string crlf;
    for (char c : csv) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(crlf.substr(156, 6), "740978");
    TempDir dir;
    fixtures::write_file(dir / "places.csv", crlf);
    const ProcessResult run = demtile_in(dir, {"places.csv"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err,
              "*** \"places.csv\": not a USGS DEM: its planimetric reference system code reads 740978, which no DEM has (0 to "
              "20)\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"places.csv"});
}
