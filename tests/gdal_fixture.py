#!/usr/bin/python3
"""Rasters in projected and other coordinate systems for demtile's GDAL
tests, and the tiles they should give, computed here with GDAL's osr
(PROJ) and numpy, independently of demtile.

  gdal_fixture.py raster OUT --srs SRS --south S --west W [--spacing M] [--margin DEG] [--format F]
      writes a raster in SRS (as osr's SetFromUserInput takes it: EPSG:32617,
      EPSG:4267) that covers the cell with south-west corner (S, W) and
      DEG degrees around it, SPACING units of SRS apart, holding a smooth
      surface of whole meters with a void (NoData -9999) every 211th sample.

  gdal_fixture.py expect OUT.elv --south S --west W [--average] RASTER
      writes the tile of that cell: each point transformed from WGS 84 into
      the raster's system, and the bilinear mean of the four samples
      around it there (voids carrying no weight), rounded half away from
      zero; -32767 outside the raster. With --average, the mean of the
      samples whose centres lie within the box of its 3" cell's corners.
"""
import argparse
import math
import os
import sys

import numpy as np
from osgeo import gdal, osr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from geotiff_fixture import write_tile  # noqa: E402  (the tile file, written as the GeoTIFF tests write it)

gdal.UseExceptions()
POINTS = 1201
TILE_VOID = -32767
STEP = 3.0 / 3600


def wgs84():
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


def target(text):
    srs = osr.SpatialReference()
    srs.SetFromUserInput(text)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


def write_raster(args):
    srs = target(args.srs)
    to = osr.CoordinateTransformation(wgs84(), srs)
    corners = [to.TransformPoint(args.west + dx, args.south + dy)
               for dx in (-args.margin, 1 + args.margin) for dy in (-args.margin, 1 + args.margin)]
    xs = [c[0] for c in corners]
    ys = [c[1] for c in corners]
    step = args.spacing
    x0, y1 = min(xs), max(ys)
    cols = int(math.ceil((max(xs) - x0) / step))
    rows = int(math.ceil((y1 - min(ys)) / step))
    x = x0 + step * (np.arange(cols) + 0.5)
    y = y1 - step * (np.arange(rows) + 0.5)
    scale = step * 300.0
    values = np.round(600 + 400 * np.sin(x[None, :] / scale) + 300 * np.cos(y[:, None] / (scale * 0.7)))
    j, i = np.indices((rows, cols))
    values[(i * 7 + j * 13) % 211 == 0] = -9999
    ds = gdal.GetDriverByName(args.format).Create(args.out, cols, rows, 1, gdal.GDT_Int16)
    ds.SetGeoTransform([x0, step, 0, y1, 0, -step])
    ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(-9999)
    band.WriteArray(values.astype(np.int16))
    ds = None


def half_away(v):
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def expect(args):
    ds = gdal.Open(args.raster)
    gt = ds.GetGeoTransform()
    data = ds.GetRasterBand(1).ReadAsArray().astype(np.float64)
    nodata = ds.GetRasterBand(1).GetNoDataValue()
    data[data == nodata] = np.nan
    rows, cols = data.shape
    srs = osr.SpatialReference()
    srs.ImportFromWkt(ds.GetProjection())
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to = osr.CoordinateTransformation(wgs84(), srs)
    inv = gdal.InvGeoTransform(gt)

    def locate(lons, lats):
        pts = np.array(to.TransformPoints(np.column_stack([lons, lats]).tolist()))
        px = inv[0] + inv[1] * pts[:, 0] + inv[2] * pts[:, 1] - 0.5
        py = inv[3] + inv[4] * pts[:, 0] + inv[5] * pts[:, 1] - 0.5
        return px, py

    tile = np.full((POINTS, POINTS), TILE_VOID, dtype=np.int64)
    lons = args.west + 1 - STEP * np.arange(POINTS)
    for r in range(POINTS):
        lat = args.south + STEP * r
        px, py = locate(lons, np.full(POINTS, lat))
        ok = (px >= 0) & (py >= 0) & (px <= cols - 1) & (py <= rows - 1)
        c0 = np.minimum(np.floor(np.where(ok, px, 0)).astype(int), cols - 1)
        r0 = np.minimum(np.floor(np.where(ok, py, 0)).astype(int), rows - 1)
        fx = np.where(ok, px, 0) - c0
        fy = np.where(ok, py, 0) - r0
        total = np.zeros(POINTS)
        weight = np.zeros(POINTS)
        for dr in (0, 1):
            for dc in (0, 1):
                w = (fx if dc else 1 - fx) * (fy if dr else 1 - fy)
                v = data[np.minimum(r0 + dr, rows - 1), np.minimum(c0 + dc, cols - 1)]
                use = (w > 0) & ~np.isnan(v)
                total += np.where(use, w * np.nan_to_num(v), 0)
                weight += np.where(use, w, 0)
        value = np.where(weight > 0, half_away(np.divide(total, weight, out=np.zeros(POINTS), where=weight > 0)),
                         TILE_VOID)
        if args.average:
            clon = args.west + 1 - STEP * (np.arange(POINTS + 1) - 0.5)
            bx, by = locate(np.concatenate([clon, clon]),
                            np.concatenate([np.full(POINTS + 1, lat - STEP / 2), np.full(POINTS + 1, lat + STEP / 2)]))
            for c in range(POINTS):
                if not ok[c]:
                    continue
                qx = [bx[c], bx[c + 1], bx[POINTS + 1 + c], bx[POINTS + 2 + c]]
                qy = [by[c], by[c + 1], by[POINTS + 1 + c], by[POINTS + 2 + c]]
                i0, i1 = max(0, math.ceil(min(qx))), min(cols - 1, math.floor(max(qx)))
                j0, j1 = max(0, math.ceil(min(qy))), min(rows - 1, math.floor(max(qy)))
                if i0 > i1 or j0 > j1:
                    continue
                block = data[j0:j1 + 1, i0:i1 + 1]
                held = block[~np.isnan(block)]
                value[c] = half_away(held.mean()) if held.size else TILE_VOID
        tile[r] = np.where(ok, value, TILE_VOID)
    write_tile(args.out, args.south, args.west, tile)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("raster")
    r.add_argument("out")
    r.add_argument("--srs", required=True)
    r.add_argument("--south", type=int, required=True)
    r.add_argument("--west", type=int, required=True)
    r.add_argument("--spacing", type=float, default=30.0)
    r.add_argument("--margin", type=float, default=0.02)
    r.add_argument("--format", default="GTiff")
    e = sub.add_parser("expect")
    e.add_argument("out")
    e.add_argument("--south", type=int, required=True)
    e.add_argument("--west", type=int, required=True)
    e.add_argument("--average", action="store_true")
    e.add_argument("raster")
    args = parser.parse_args()
    write_raster(args) if args.command == "raster" else expect(args)


if __name__ == "__main__":
    main()
