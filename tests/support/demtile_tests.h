// Helpers of the tests that run other tools: GDAL's Python bindings (the
// GeoTIFF fixtures, an independent reading of a raster) and the shell.
#pragma once

#include <gtest/gtest.h>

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
#endif

}  // namespace testing_support

// Skips the test where there is no Python with GDAL's bindings.
#define NEED_GDAL() \
    if (testing_support::gdal_python().empty()) GTEST_SKIP() << "no python3 with GDAL's bindings (python3-gdal)"
