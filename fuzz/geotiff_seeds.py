#!/usr/bin/python3
"""Seeds of the GeoTIFF harness, written by GDAL: a 1-degree cell of smooth
ground in each layout a conversion reads (strips and tiles; none, DEFLATE,
LZW, ZSTD and PackBits, with their predictors; integers and floats;
BigTIFF; sparse blocks; GDAL's NoData, scale and offset; point- and
area-registered), each as the harness takes it: a byte that picks the
file's name, then the file.

  geotiff_seeds.py DIR
"""
import os
import sys
import tempfile

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

SIDE = 1201
STEP = 1.0 / 1200  # degrees: 3 arc-seconds


def ground(dtype):
    y, x = np.mgrid[0:SIDE, 0:SIDE]
    # Terraces of 40 x 40 samples: every layout compresses them to a few KB.
    values = 100 + 3 * (y // 40) + (x // 40) + 0.5 * ((x // 40) % 2)
    return values.astype(dtype)


LAYOUTS = [
    # name, byte, GDAL type, numpy type, creation options, extras
    ("deflate_tiles", 1, gdal.GDT_Int16, np.int16, ["TILED=YES", "COMPRESS=DEFLATE", "PREDICTOR=2"], {}),
    ("lzw_strips", 0, gdal.GDT_Int16, np.int16, ["COMPRESS=LZW", "BLOCKYSIZE=7"], {"nodata": -32768}),
    ("zstd_float", 0, gdal.GDT_Float32, np.float32, ["TILED=YES", "COMPRESS=ZSTD", "PREDICTOR=3"], {"area": True}),
    ("packbits_uint16", 2, gdal.GDT_UInt16, np.uint16, ["COMPRESS=PACKBITS"], {"scale": 0.1}),
    ("bigtiff_float64", 0, gdal.GDT_Float64, np.float64, ["BIGTIFF=YES", "COMPRESS=DEFLATE", "TILED=YES"], {}),
    ("sparse_tiles", 3, gdal.GDT_Int16, np.int16, ["TILED=YES", "SPARSE_OK=TRUE", "COMPRESS=DEFLATE"],
     {"nodata": -9999, "sparse": True}),
]


def write(path, gdal_type, numpy_type, options, extras):
    raster = gdal.GetDriverByName("GTiff").Create(path, SIDE, SIDE, 1, gdal_type, options)
    area = extras.get("area", False)
    half = STEP / 2 if area else 0
    raster.SetGeoTransform([-78 - half, STEP, 0, 35 + half, 0, -STEP])
    if not area:
        raster.SetMetadataItem("AREA_OR_POINT", "Point")
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    raster.SetProjection(srs.ExportToWkt())
    band = raster.GetRasterBand(1)
    if "nodata" in extras:
        band.SetNoDataValue(extras["nodata"])
    if "scale" in extras:
        band.SetScale(extras["scale"])
        band.SetOffset(5)
    values = ground(numpy_type)
    if extras.get("sparse"):
        values[:600, :] = extras["nodata"]
    band.WriteArray(values)
    raster = None


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, byte, gdal_type, numpy_type, options, extras in LAYOUTS:
            path = os.path.join(work, name + ".tif")
            write(path, gdal_type, numpy_type, options, extras)
            with open(path, "rb") as f:
                data = f.read()
            with open(os.path.join(out, name), "wb") as f:
                f.write(bytes([byte]) + data)


if __name__ == "__main__":
    main()
