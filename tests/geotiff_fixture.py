#!/usr/bin/python3
"""GeoTIFF fixtures for demtile's tests, written and read by GDAL.

  geotiff_fixture.py raster OUT.tif --x0 X --y0 Y --dx DX --dy DY --cols C --rows R [options]
      writes a raster whose sample (i, j) (column i from the west, row j from
      the north) stands at x0 + i dx, y0 - j dy, in units of 1/3600
      arc-second (the expressions may use D, a degree, and S, a second), and
      holds elevation(y, x) below. --area makes it area-registered (its
      geotransform names cell corners, half a step out), else point-
      registered (AREA_OR_POINT=Point).

  geotiff_fixture.py expect OUT.elv --south S --west W [--void V] RASTER...
      writes the tile that the cell with south-west corner (S, W), in
      whole degrees, east-positive, should give: each point from the first
      raster whose samples surround it, read back through GDAL, by bilinear
      weights with voids left out, rounded half away from zero; -32767
      where no raster holds the point or no weight is left. A raster
      followed, on the same rows, by another's first column (a Copernicus
      tile and its east neighbour) holds that column too.
"""
import argparse
import math
import sys
from fractions import Fraction

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

S = 3600                 # units in an arc-second
D = 3600 * S             # units in a degree
TURN = 360 * D           # the units of a turn of longitude
POINT_STEP = 3 * S       # the tile's 3 arc-seconds
POINTS = 1201
TILE_VOID = -32767


def elevation(y, x):
    """Meters at position (y, x) in units: a pattern that changes from one
    1/6-arc-second position to the next, so a sample out of place shows,
    with eighths of a meter (and so halves) for float rasters."""
    a = y // 600
    b = x // 600
    whole = (a * 31 + b * 17 + (a * b) % 101) % 2003 - 300
    eighths = (a + 3 * b) % 8
    return whole.astype(np.float64) + (eighths - 4) / 8.0


def write_raster(args):
    cols, rows = args.cols, args.rows
    x0, y0, dx, dy = (eval(v, {"D": D, "S": S}) for v in (args.x0, args.y0, args.dx, args.dy))
    ys = y0 - dy * np.arange(rows, dtype=np.int64)
    xs = x0 + dx * np.arange(cols, dtype=np.int64)
    values = elevation(ys[:, None], xs[None, :])
    if args.scale is not None:  # stored as (elevation - offset) / scale, GDAL's scale and offset
        values = np.round((values - args.offset) / args.scale)
    if args.type in ("Int16", "Int32", "UInt16"):
        values = np.trunc(values)
    if args.voids:
        j, i = np.indices((rows, cols))
        values[(i * 7 + j * 13) % args.voids == 0] = args.void_value
    if args.blank:  # rows J0:J1, columns I0:I1 all NoData, or 0 without: a sparse file leaves out their blocks
        (j0, j1), (i0, i1) = (map(int, part.split(":")) for part in args.blank.split(","))
        values[j0:j1, i0:i1] = 0 if args.nodata is None else args.nodata
    if args.type == "Byte":  # a mask's or a count's bytes
        values = np.mod(np.trunc(values), 256)
    numpy_type = {"Byte": np.uint8, "Int16": np.int16, "Int32": np.int32, "UInt16": np.uint16, "Float32": np.float32,
                  "Float64": np.float64}[args.type]
    gdal_type = {"Byte": gdal.GDT_Byte, "Int16": gdal.GDT_Int16, "Int32": gdal.GDT_Int32, "UInt16": gdal.GDT_UInt16,
                 "Float32": gdal.GDT_Float32, "Float64": gdal.GDT_Float64}[args.type]
    driver = gdal.GetDriverByName("GTiff")
    ds = driver.Create(args.out, cols, rows, args.bands, gdal_type, options=args.co)
    srs = osr.SpatialReference()
    if args.projected:
        srs.ImportFromEPSG(args.projected)
        ds.SetGeoTransform([500000, 1, 0, 3800000, 0, -1])
    else:
        if args.srs:
            srs.SetFromUserInput(args.srs)
        else:
            srs.ImportFromEPSG(args.epsg)
        # GDAL's geotransform names the corner of cell (0, 0), half a step
        # beyond the first sample's centre.
        gt = [(x0 - dx / 2) / D, dx / D, 0.0, (y0 + dy / 2) / D, 0.0, -dy / D]
        if args.rotate:
            gt[2] = gt[4] = 1e-4
        if args.round is not None:  # as writers that print so many decimals
            gt = [round(v, args.round) for v in gt]
        ds.SetGeoTransform(gt)
    ds.SetProjection(srs.ExportToWkt())
    if not args.area:
        ds.SetMetadataItem("AREA_OR_POINT", "Point")
    for b in range(1, args.bands + 1):
        band = ds.GetRasterBand(b)
        if args.nodata is not None:
            band.SetNoDataValue(args.nodata)
        band.WriteArray(values.astype(numpy_type))
        if args.scale is not None:
            band.SetScale(args.scale)
            band.SetOffset(args.offset)
    ds = None


def axis_weights(first, step, count, positions):
    """For each position: (index, near weight, far weight) or None; the
    weights whole numbers, in halves of a unit (positions may be halves)."""
    out = []
    for p in positions:
        t = Fraction(p - first) / step
        if t < 0 or t > count - 1:
            out.append(None)
            continue
        k = math.floor(t)
        far = (t - k) * 2 * step
        assert far.denominator == 1
        out.append((k, 2 * step - int(far), int(far)))
    return out


def expect(args):
    ys = [args.south * D + r * POINT_STEP for r in range(POINTS)]            # grid row r
    xs = [(args.west + 1) * D - c * POINT_STEP for c in range(POINTS)]       # grid column c
    tile = np.full((POINTS, POINTS), TILE_VOID, dtype=np.int64)
    filled = np.zeros((POINTS, POINTS), dtype=bool)
    loaded = []
    for path in args.rasters:
        ds = gdal.Open(path)
        gt = ds.GetGeoTransform()
        band = ds.GetRasterBand(1)
        data = band.ReadAsArray().astype(np.float64)
        void = np.isnan(data)
        nodata = band.GetNoDataValue()
        if nodata is not None:
            void |= data == (np.float32(nodata) if band.DataType == gdal.GDT_Float32 else nodata)
        if args.void is not None:
            void |= data == args.void
        data[void] = np.nan
        # GDAL's scale and offset: the void is the value as stored
        data = data * (band.GetScale() or 1.0) + (band.GetOffset() or 0.0)
        data[np.abs(data) > 32767] = np.nan
        # sample centres, in units, from GDAL's corner-based geotransform
        x_step = round(gt[1] * D)
        y_step = round(-gt[5] * D)
        x_first = Fraction(round(gt[0] * D * 2), 2) + Fraction(x_step, 2)
        y_first = Fraction(round(gt[3] * D * 2), 2) - Fraction(y_step, 2)
        loaded.append([data, x_first, x_step, y_first, y_step])
    # A raster whose columns are followed, on the same rows, by another's
    # first column (a Copernicus tile and its east neighbour) takes that
    # column as its own: the points between the two lie between them.
    extended = []
    for data, x_first, x_step, y_first, y_step in loaded:
        for other, ox, _, oy, oy_step in loaded:
            if (ox - (x_first + data.shape[1] * x_step)) % TURN == 0 and oy == y_first and oy_step == y_step \
                    and other.shape[0] >= data.shape[0]:
                data = np.hstack([data, other[:data.shape[0], :1]])
                break
        extended.append((data, x_first, x_step, y_first, y_step))
    for data, x_first, x_step, y_first, y_step in extended:
        rows, cols = data.shape
        # rows counted southward from the first: position y is row (y_first - y) / y_step
        row_w = axis_weights(-y_first, y_step, rows, [-y for y in ys])
        # longitudes go round: each point's as the raster counts them, from
        # its westernmost sample eastward (0 to 360, say)
        low = min(x_first, x_first + (cols - 1) * x_step)
        col_w = axis_weights(x_first, x_step, cols, [low + (x - low) % TURN for x in xs])
        padded = np.full((rows + 1, cols + 1), np.nan)
        padded[:rows, :cols] = data
        row_ok = np.array([w is not None for w in row_w])
        col_ok = np.array([w is not None for w in col_w])
        j = np.array([w[0] if w else 0 for w in row_w])
        i = np.array([w[0] if w else 0 for w in col_w])
        # whole weights, and samples in eighths of a meter: the sums are
        # exact, and so is the rounding of their quotient
        wy = [np.array([w[k] if w else 0 for w in row_w], dtype=np.float64) for k in (1, 2)]
        wx = [np.array([w[k] if w else 0 for w in col_w], dtype=np.float64) for k in (1, 2)]
        total = np.zeros((POINTS, POINTS))
        weight = np.zeros((POINTS, POINTS))
        for dj in (0, 1):
            for di in (0, 1):
                v = padded[np.ix_(j + dj, i + di)]
                w = np.outer(wy[dj], wx[di])
                use = (w > 0) & ~np.isnan(v)
                total += np.where(use, v * w, 0.0)
                weight += np.where(use, w, 0.0)
        covered = np.outer(row_ok, col_ok) & ~filled
        # the nearest whole meter to total / weight, halves away from zero
        size = np.abs(total)
        whole = np.floor(np.divide(size, weight, out=np.zeros_like(size), where=weight > 0))
        rest = size - whole * weight
        low, high = rest < 0, rest >= weight  # the division's own rounding
        whole, rest = whole - low + high, rest + weight * low - weight * high
        whole += (weight > 0) & (2 * rest >= weight)
        rounded = np.sign(total) * whole
        tile[covered] = np.where(weight[covered] > 0, rounded[covered], TILE_VOID).astype(np.int64)
        filled |= covered
    write_tile(args.out, args.south, args.west, tile)


def write_tile(path, south, west, tile):
    """The tile file of the cell (south, west), from its grid of 1201 x 1201
    points (row 0 the south, column 0 the east)."""
    west_edge, east_edge = -float(west), -float(west + 1)
    with open(path, "w") as out:
        for bound in (west_edge, float(south), east_edge, float(south + 1)):
            out.write("%.0f\n" % (bound if abs(bound) > 0.5 else (-0.0 if bound in (west_edge, east_edge) else 0.0)))
        out.write("\n".join(str(v) for v in tile[:1200, :1200].reshape(-1)))
        out.write("\n")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("raster")
    r.add_argument("out")
    for name in ("x0", "y0", "dx", "dy"):
        r.add_argument("--" + name, required=True)
    r.add_argument("--cols", type=int, required=True)
    r.add_argument("--rows", type=int, required=True)
    r.add_argument("--type", default="Float32")
    r.add_argument("--area", action="store_true")
    r.add_argument("--co", action="append", default=[])
    r.add_argument("--nodata", type=float)
    r.add_argument("--voids", type=int, default=0, help="every sample with (7 i + 13 j) %% N == 0 is a void")
    r.add_argument("--void-value", type=float, default=-32768)
    r.add_argument("--blank", help="J0:J1,I0:I1: those rows and columns all NoData (0 without NoData)")
    r.add_argument("--epsg", type=int, default=4326)
    r.add_argument("--srs", help="the coordinate system as PROJ or GDAL take it, in place of --epsg")
    r.add_argument("--projected", type=int)
    r.add_argument("--rotate", action="store_true")
    r.add_argument("--scale", type=float, help="GDAL's scale, the values stored as (elevation - offset) / scale")
    r.add_argument("--offset", type=float, default=0.0)
    r.add_argument("--round", type=int, help="the geotransform rounded to so many decimals")
    r.add_argument("--bands", type=int, default=1)
    e = sub.add_parser("expect")
    e.add_argument("out")
    e.add_argument("--south", type=int, required=True)
    e.add_argument("--west", type=int, required=True)
    e.add_argument("--void", type=float)
    e.add_argument("rasters", nargs="+")
    args = parser.parse_args()
    if args.command == "raster":
        write_raster(args)
    else:
        expect(args)


if __name__ == "__main__":
    sys.exit(main())
