// A virtual raster's sources are checked whatever the VRT looks like: an
// XML declaration, a byte order mark or a comment before <VRTDataset>, a
// nested VRT under another name, a warped VRT's SourceDataset, an absolute
// name marked relative, and files of /proc. A source that is not a file
// would make GDAL wait on a FIFO or read the process's memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demtile_tests.h"

namespace {

bool module_built() {
    return std::filesystem::exists(std::filesystem::path(DEMTILE_PROGRAM).parent_path() / "demtile-gdal.so");
}

// r.tif: a 3" raster over the cell 34:35:77:78.
void cell_raster(const TempDir& dir) {
    geotiff_raster(dir / "r.tif", {"--x0=-78*D", "--y0=35*D", "--dx=3*S", "--dy=3*S", "--cols", "1201", "--rows",
                                   "1201", "--type", "Int16"});
}

TEST(GdalVrtSources, CheckedWhateverTheVrtLooksLike) {
    NEED_GDAL();
    if (!module_built()) GTEST_SKIP() << "demtile was built without GDAL (libgdal-dev)";
    TempDir dir;
    cell_raster(dir);
    // r.vrt names r.tif; fifo.vrt names a FIFO instead.
    ASSERT_TRUE(shell(dir, "gdalbuildvrt -q r.vrt r.tif && mkfifo fifo && mkdir -p sub/dev && : > sub/dev/null && "
                           "ln -s /proc/self/mem memory && "
                           "sed 's|r.tif<|fifo<|' r.vrt > fifo.vrt && "
                           "{ echo '<?xml version=\"1.0\"?>'; cat fifo.vrt; } > declared.vrt && "
                           "{ printf '\\357\\273\\277'; cat fifo.vrt; } > marked.vrt && "
                           "{ echo '<!-- a comment long enough to put the element past the first line -->'; "
                           "cat fifo.vrt; } > commented.vrt && "
                           "cp fifo.vrt inner.dat && sed 's|r.tif<|inner.dat<|' r.vrt > nested.vrt && "
                           "sed 's|r.tif<|self.xml<|' r.vrt > self.xml && "
                           "gdalwarp -q -of VRT r.tif warped.vrt && sed 's|>r.tif<|>fifo<|' warped.vrt > warped_fifo.vrt && "
                           "sed 's|r.tif<|/dev/null<|' r.vrt > sub/absolute.vrt && "
                           "sed 's|r.tif<|memory<|' r.vrt > memory.vrt"));
    const std::string source = "a virtual raster (VRT) whose source \"";
    const std::string not_a_file = "\" is not a regular file (a FIFO, a device or a directory is never read as a source)";
    struct Refusal {
        const char* file;
        std::string text;
    };
    const Refusal refusals[] = {
        {"declared.vrt", source + "fifo" + not_a_file},
        {"marked.vrt", source + "fifo" + not_a_file},
        {"commented.vrt", source + "fifo" + not_a_file},
        {"nested.vrt", source + "fifo" + not_a_file},
        {"self.xml", "a virtual raster (VRT) nested more than 4 deep"},
        {"warped_fifo.vrt", source + "fifo" + not_a_file},
        {"sub/absolute.vrt", source + "/dev/null" + not_a_file},
        {"memory.vrt", source + "memory\" lies in /proc, /sys or /dev, which are never read as sources"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.file);
        // A run that waits on the FIFO is stopped, and fails.
        ProcessOptions in_dir;
        in_dir.directory = dir.path();
        const ProcessResult run = run_program({"/usr/bin/timeout", "20", DEMTILE_PROGRAM, "-q", r.file}, in_dir);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, std::string("*** \"") + r.file + "\": " + r.text + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "34:35:77:78.elv"));
    }
    // The warped VRT of the raster itself is read.
    const ProcessResult warped = demtile_in(dir, {"-q", "warped.vrt"});
    EXPECT_EQ(warped.status, 0) << warped.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "34:35:77:78.elv"));
}

// A kernel-filtered source costs its kernel's samples for every sample:
// one of 3 x 3 is read, one wider than 15 samples refused unread.
TEST(GdalVrtSources, KernelsOfBoundedSize) {
    NEED_GDAL();
    if (!module_built()) GTEST_SKIP() << "demtile was built without GDAL (libgdal-dev)";
    TempDir dir;
    cell_raster(dir);
    ASSERT_TRUE(shell(dir, "gdalbuildvrt -q r.vrt r.tif && /usr/bin/python3 - <<'END'\n"
                           "text = open('r.vrt').read()\n"
                           "for name, size in (('k3.vrt', 3), ('k17.vrt', 17)):\n"
                           "    kernel = '<Kernel normalized=\"1\"><Size>%d</Size><Coefs>%s</Coefs></Kernel>' % "
                           "(size, ' '.join(['1'] * size * size))\n"
                           "    open(name, 'w').write(text.replace('<SimpleSource>', '<KernelFilteredSource>')"
                           ".replace('</SimpleSource>', kernel + '</KernelFilteredSource>'))\n"
                           "END"));
    const ProcessResult small = demtile_in(dir, {"-q", "k3.vrt"});
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_TRUE(std::filesystem::remove(dir / "34:35:77:78.elv"));
    const ProcessResult wide = demtile_in(dir, {"-q", "k17.vrt"});
    EXPECT_EQ(wide.status, 255);
    EXPECT_EQ(wide.err, "*** \"k17.vrt\": a virtual raster (VRT) whose kernel is 17 samples wide; kernels of at most 15 "
                        "are read\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "34:35:77:78.elv"));
}

}  // namespace
