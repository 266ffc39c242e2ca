// Helpers of the tests that run other tools: GDAL's Python bindings (the
// GeoTIFF fixtures, an independent reading of a raster) and the shell.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace testing_support {

// The Python that has GDAL's bindings: the system's, not one first on PATH;
// "" where there is none.
inline const std::string& gdal_python() {
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "/usr/local/bin/python3"})
            if (run_program({candidate, "-c", "import osgeo.gdal, numpy"}).status == 0) return std::string(candidate);
        return std::string();
    }();
    return python;
}

// `command` run by the shell in `dir`; true where it succeeded.
inline bool shell(const TempDir& dir, const std::string& command) {
    ProcessOptions options;
    options.directory = dir.path();
    const ProcessResult run = run_program({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    return run.status == 0;
}

#ifdef GEOTIFF_FIXTURE
// Writes a raster with the GeoTIFF fixture script (its arguments after the
// name).
inline void geotiff_raster(const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), {gdal_python(), GEOTIFF_FIXTURE, "raster", path});
    const ProcessResult made = run_program(args);
    ASSERT_EQ(made.status, 0) << made.err;
}

// The tile the cell (south, west) should give from `rasters`, in order, as
// GDAL reads them (the fixture script's "expect"); `void_value` where the
// rasters' NoData is to be taken for another.
inline std::string expected_tile(const TempDir& dir, int south, int west, const std::vector<std::string>& rasters,
                                 const std::string& void_value = "") {
    std::vector<std::string> args = {gdal_python(), GEOTIFF_FIXTURE, "expect", dir / "expected.elv", "--south",
                                     std::to_string(south), "--west", std::to_string(west)};
    if (!void_value.empty()) args.push_back("--void=" + void_value);
    args.insert(args.end(), rasters.begin(), rasters.end());
    const ProcessResult made = run_program(args);
    EXPECT_EQ(made.status, 0) << made.err;
    return read_file(dir / "expected.elv");
}
#endif

#ifdef GDAL_FIXTURE
// gdal_fixture.py with `args`; false where it failed.
inline bool gdal_fixture(std::vector<std::string> args) {
    args.insert(args.begin(), {gdal_python(), GDAL_FIXTURE});
    const ProcessResult made = run_program(args);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0;
}
#endif

#ifdef DEMTILE_PROGRAM
// demtile run with `args` in `dir`.
inline ProcessResult demtile_in(const TempDir& dir, std::vector<std::string> args, ProcessOptions options = {}) {
    args.insert(args.begin(), DEMTILE_PROGRAM);
    options.directory = dir.path();
    return run_program(args, options);
}

// Whether the build has the GDAL module beside the program.
inline bool gdal_module_built() {
    return std::filesystem::exists(std::filesystem::path(DEMTILE_PROGRAM).parent_path() / "demtile-gdal.so");
}

// What a run without --quiet prints of an input read whole that gave `tiles`.
inline std::string transcript(const std::string& input, const std::vector<std::string>& tiles) {
    std::string text = "Reading \"" + input + "\"... 25%... 50%... 75%...  Done!\n";
    for (const std::string& tile : tiles) text += "Writing \"" + tile + "\"... Done!\n";
    return text;
}
#endif

// Lines of a tile that are voids.
inline long void_lines(const std::string& tile) {
    long count = 0;
    for (std::size_t at = tile.find("\n-32767\n"); at != std::string::npos; at = tile.find("\n-32767\n", at + 1)) ++count;
    return count;
}

}  // namespace testing_support

// Skips the test where there is no Python with GDAL's bindings.
#define NEED_GDAL() \
    if (testing_support::gdal_python().empty()) GTEST_SKIP() << "no python3 with GDAL's bindings (python3-gdal)"

// Skips the test, as NEED_GDAL, and where demtile was built without GDAL.
#define NEED_MODULE()                                                             \
    NEED_GDAL();                                                                  \
    if (!testing_support::gdal_module_built()) GTEST_SKIP() << "demtile was built without GDAL (libgdal-dev)"

// What every demtile test file takes from the support code.
using testing_support::demtile_in;
using testing_support::entries;
using testing_support::expected_tile;
using testing_support::find_on_path;
using testing_support::first_difference;
#ifdef GDAL_FIXTURE
using testing_support::gdal_fixture;
#endif
using testing_support::gdal_python;
using testing_support::geotiff_raster;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::transcript;
using testing_support::void_lines;
