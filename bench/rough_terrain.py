#!/usr/bin/python3
# Writes a GeoTIFF of rough, real-looking terrain for the benchmark: a
# 1201 x 1201 grid at 3 arc-seconds whose south-west point is at whole
# degrees SOUTH, EAST (east-positive), made by spectral synthesis (random
# phases, amplitudes falling as a power of the frequency, as mountains'
# profiles do), from a fixed seed so that every run writes the same file.
# Turn it into a USGS DEM with GDAL:
#   gdal_translate -q -of USGSDEM -co PRODUCT=DEFAULT -co RESAMPLE=Nearest rough.tif rough.dem
# Usage: rough_terrain.py OUTPUT.tif [SOUTH EAST [SEED]]
import sys

import numpy
from osgeo import gdal, osr

side = 1201
output = sys.argv[1]
south = int(sys.argv[2]) if len(sys.argv) > 2 else 39
east = int(sys.argv[3]) if len(sys.argv) > 3 else -106
seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1

random = numpy.random.default_rng(seed)
fy = numpy.fft.fftfreq(side)[:, None]
fx = numpy.fft.rfftfreq(side)[None, :]
frequency = numpy.hypot(fx, fy)
frequency[0, 0] = 1.0
# an exponent of 2.1 gives the roughness of real ranges at this spacing
spectrum = frequency ** -2.1 * numpy.exp(2j * numpy.pi * random.random(frequency.shape))
spectrum[0, 0] = 0
surface = numpy.fft.irfft2(spectrum, s=(side, side))
surface = (surface - surface.min()) / (surface.max() - surface.min())
# valleys near 400 m, peaks near 3800 m, a few voids
elevation = numpy.rint(400 + 3400 * surface ** 1.3).astype(numpy.int16)
elevation[random.random((side, side)) < 0.0005] = -32767

spacing = 3.0 / 3600
driver = gdal.GetDriverByName("GTiff")
dataset = driver.Create(output, side, side, 1, gdal.GDT_Int16)
# GDAL's origin is the corner of a cell, half a spacing beyond the corner point
dataset.SetGeoTransform((east - spacing / 2, spacing, 0, south + 1 + spacing / 2, 0, -spacing))
reference = osr.SpatialReference()
reference.ImportFromEPSG(4326)
dataset.SetProjection(reference.ExportToWkt())
band = dataset.GetRasterBand(1)
band.SetNoDataValue(-32767)
band.WriteArray(elevation)
dataset.FlushCache()
