/* The GDAL input's module: a shared object that demtile opens (dlopen)
 * the first time a file needs GDAL, so that runs on the native readers
 * never load libgdal and the many libraries it needs. Plain C across the
 * boundary: the program and the module share no C++ objects, and no
 * memory is freed on the other side. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layout of the struct below. A module of another version is not used. */
#define DEMTILE_GDAL_VERSION 1u
/* The name of the entry point, for dlsym. */
#define DEMTILE_GDAL_ENTRY "demtile_gdal_entry"

/* What the module tells of a raster it opened: its band 1's layout, where
 * its samples lie and what they mean. */
struct demtile_gdal_info {
    int width, height;
    /* GDAL's geotransform: x = t0 + i t1 + j t2, y = t3 + i t4 + j t5, for
     * the corners of the samples' cells. */
    double transform[6];
    /* 1 where the raster is in latitude and longitude degrees from
     * Greenwich on WGS 84 or a datum PROJ takes as the same (NAD83,
     * ETRS89); 0 where each point is transformed into its system (a
     * projection, another datum such as NAD27). */
    int geographic;
    /* A short name of its coordinate system, for messages. */
    char system[160];
    /* GDAL's data type (GDALDataType) and the bytes of a sample. */
    int data_type, sample_bytes;
    int has_nodata;
    double nodata;
    /* The value of a sample in meters: stored x scale + offset (feet
     * already converted); `unit_note` says where it was converted. */
    double scale, offset;
    char unit_note[160];
    int block_width, block_height;
    char driver[64];
};

struct demtile_gdal_raster;

/* Options set once, before the first raster is opened. */
struct demtile_gdal_setup {
    /* The user's own path, where it is a network path (/vsicurl/...): the
     * only one that may be opened. NULL for none. */
    const char* network_path;
};

struct demtile_gdal_api {
    uint32_t version; /* DEMTILE_GDAL_VERSION */
    uint32_t size;    /* sizeof(struct demtile_gdal_api) */
    /* The name of the GDAL release, such as "3.6.2". */
    const char* (*release)(void);
    /* Opens `path` for its band 1. Returns 0 and sets `raster` and `info`;
     * or, with the refusal in `why` (a NUL-terminated text), -1 where GDAL
     * does not open it and -2 where it is no raster demtile converts.
     * `setup` is read the first time. */
    int (*open)(const char* path, const struct demtile_gdal_setup* setup, struct demtile_gdal_raster** raster,
                struct demtile_gdal_info* info, char* why, size_t why_size);
    /* Reads the samples of rows `y` to `y + height - 1`, columns `x` to
     * `x + width - 1`, into `values`, row by row, as stored (NoData, scale
     * and offset not applied). Returns 0, or -1 with GDAL's reason. */
    int (*read)(struct demtile_gdal_raster* raster, int x, int y, int width, int height, double* values, char* why,
                size_t why_size);
    void (*close)(struct demtile_gdal_raster* raster);
    /* For a raster that is not in latitude and longitude (geographic == 0):
     * where `count` points given by their WGS 84 longitudes and latitudes
     * (degrees) lie in the raster, as fractional sample positions (sample
     * (0, 0) at column 0, row 0); NaN for a point that does not transform.
     * Returns 0, or -1 with why. */
    int (*locate)(struct demtile_gdal_raster* raster, size_t count, const double* longitudes, const double* latitudes,
                  double* columns, double* rows, char* why, size_t why_size);
    /* The raster's extent in WGS 84 degrees: west, south, east, north (the
     * east less than the west across the antimeridian). Returns 0 or -1. */
    int (*extent)(struct demtile_gdal_raster* raster, double* box, char* why, size_t why_size);
};

/* The entry point: the module's functions where it is of `version`, NULL
 * otherwise. */
const struct demtile_gdal_api* demtile_gdal_entry(uint32_t version);

#ifdef __cplusplus
}
#endif
