// Damaged files read through GDAL: a DTED profile whose checksum does not
// match, and a DTED file cut short, are refused in one line each, and no
// tile is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demtile_tests.h"

namespace {

bool module_built() {
    return std::filesystem::exists(std::filesystem::path(DEMTILE_PROGRAM).parent_path() / "demtile-gdal.so");
}

TEST(GdalDamagedFiles, DtedChecksumsAndCutFiles) {
    NEED_GDAL();
    if (!module_built()) GTEST_SKIP() << "demtile was built without GDAL (libgdal-dev)";
    TempDir dir;
    // A DTED Level 1 cell written by GDAL; then a copy with its first
    // elevation's low byte raised by one (the profile's sum then exceeds
    // its checksum by one), and a copy cut within profile 40. A profile is
    // 8 bytes of its own header, 1201 elevations of 2 bytes and a 4-byte
    // checksum, after the file's 3428 bytes of headers.
    ASSERT_TRUE(shell(dir, "/usr/bin/python3 - <<'END'\n"
                           "from osgeo import gdal, osr\n"
                           "import numpy as np, struct\n"
                           "s = 3 / 3600\n"
                           "m = gdal.GetDriverByName('MEM').Create('', 1201, 1201, 1, gdal.GDT_Int16)\n"
                           "m.SetGeoTransform([-78 - s / 2, s, 0, 35 + s / 2, 0, -s])\n"
                           "r = osr.SpatialReference(); r.ImportFromEPSG(4326); m.SetProjection(r.ExportToWkt())\n"
                           "m.GetRasterBand(1).WriteArray((np.arange(1201 * 1201) % 1000).reshape(1201, 1201)"
                           ".astype(np.int16))\n"
                           "gdal.GetDriverByName('DTED').CreateCopy('good.dt1', m)\n"
                           "good = open('good.dt1', 'rb').read()\n"
                           "open('cut.dt1', 'wb').write(good[:100000])\n"
                           "b = bytearray(good)\n"
                           "first = 3428 + 8\n"
                           "assert b[first + 1] < 255\n"
                           "read = struct.unpack('>I', b[first + 2402:first + 2406])[0]\n"
                           "b[first + 1] += 1\n"
                           "open('bad.dt1', 'wb').write(b)\n"
                           "open('sums', 'w').write('Computed 0x%X, read 0x%X' % (read + 1, read))\n"
                           "END"));
    const ProcessResult good = demtile_in(dir, {"-q", "good.dt1"});
    ASSERT_EQ(good.status, 0) << good.err;
    std::filesystem::remove(dir / "34:35:77:78.elv");
    struct Refusal {
        const char* file;
        std::string text;
    };
    const std::string not_written = "34:35:77:78.elv is not written: GDAL: ";
    const Refusal refusals[] = {
        {"bad.dt1", not_written + "The DTED driver has found a computed and read checksum that do not match at "
                                  "column 0. " + read_file(dir / "sums")},
        {"cut.dt1", not_written + "Failed to seek to, or read profile 40 at offset 99988 in DTED file."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.file);
        const ProcessResult run = demtile_in(dir, {"-q", r.file});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, std::string("*** \"") + r.file + "\": " + r.text + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "34:35:77:78.elv"));
    }
}

}  // namespace

namespace {

// An ASCII grid that holds garbage where its first row should be: GDAL
// fails its first window, and the reading ends there (each later window
// would make GDAL read every row before it again, a run of minutes,
// stopped here by `timeout`).
TEST(GdalDamagedFiles, AsciiGridOfGarbage) {
    NEED_GDAL();
    if (!module_built()) GTEST_SKIP() << "demtile was built without GDAL (libgdal-dev)";
    TempDir dir;
    ASSERT_TRUE(shell(dir, "printf 'ncols 1201\\nnrows 1201\\nxllcorner -78.000416666667\\nyllcorner 33.999583333333\\n"
                           "cellsize 0.000833333333333333\\nNODATA_value -9999\\n1 2 garbage 4\\n' > g.asc && "
                           "/usr/bin/python3 -c \"from osgeo import osr; s = osr.SpatialReference(); "
                           "s.ImportFromEPSG(4326); open('g.prj', 'w').write(s.ExportToWkt())\""));
    ProcessOptions in_dir;
    in_dir.directory = dir.path();
    const ProcessResult run = run_program({"/usr/bin/timeout", "30", DEMTILE_PROGRAM, "-q", "g.asc"}, in_dir);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "*** \"g.asc\": 34:35:77:78.elv is not written: GDAL: g.asc, band 1: File short, can't read "
                       "line 0.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "34:35:77:78.elv"));
}

}  // namespace

// A raster whose format names another file (an MRF names its data file)
// where that file is a FIFO no one writes: GDAL's read of it would wait
// for ever. The read ends after demtile's bound, the tile is not written,
// and the run fails with one message.
TEST(GdalDamagedFiles, AFileNamedInsideThatNeverAnswers) {
    NEED_GDAL();
    if (!module_built()) GTEST_SKIP() << "demtile was built without GDAL (libgdal-dev)";
    TempDir dir;
    ASSERT_TRUE(shell(dir, "/usr/bin/python3 - <<'END'\n"
                           "from osgeo import gdal, osr\n"
                           "import numpy as np\n"
                           "s = 3 / 3600\n"
                           "m = gdal.GetDriverByName('MEM').Create('', 1201, 1201, 1, gdal.GDT_Float32)\n"
                           "m.SetGeoTransform([-78 - s / 2, s, 0, 35 + s / 2, 0, -s])\n"
                           "r = osr.SpatialReference(); r.ImportFromEPSG(4326); m.SetProjection(r.ExportToWkt())\n"
                           "m.GetRasterBand(1).Fill(100)\n"
                           "gdal.GetDriverByName('MRF').CreateCopy('r.mrf', m, options=['COMPRESS=DEFLATE'])\n"
                           "END\n"
                           "rm r.pzp && mkfifo r.pzp"));
    const ProcessResult run = run_program({"/usr/bin/timeout", "60", DEMTILE_PROGRAM, "-q", "r.mrf"}, [&] {
        ProcessOptions options;
        options.directory = dir.path();
        return options;
    }());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "*** \"r.mrf\": 34:35:77:78.elv is not written: a file it names did not answer within 20 s (a FIFO or "
                       "a device, not a raster's file)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "34:35:77:78.elv"));
}
