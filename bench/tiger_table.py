#!/usr/bin/python3
# Writes the attribute table of a TIGER/Line place shapefile for the
# benchmark, with GDAL (a table alone, no shapes): the columns of the
# Bureau's 2023 place tables, in their order and widths, PLACES records of
# made-up places, their points text of seven decimals as the Bureau writes
# them (+40.2236049, -074.7640052). Every run writes the same file.
# Usage: tiger_table.py OUTPUT.dbf [PLACES]
import random
import sys

from osgeo import gdal, ogr

gdal.UseExceptions()
output = sys.argv[1]
places = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
random.seed(1)
driver = ogr.GetDriverByName("ESRI Shapefile")
table = driver.CreateDataSource(output)
layer = table.CreateLayer(output.rsplit("/", 1)[-1][:-4], geom_type=ogr.wkbNone, options=["ENCODING=UTF-8"])
columns = [("STATEFP", 2), ("PLACEFP", 5), ("PLACENS", 8), ("GEOID", 7), ("GEOIDFQ", 16), ("NAME", 100),
           ("NAMELSAD", 100), ("LSAD", 2), ("CLASSFP", 2), ("PCICBSA", 1), ("MTFCC", 5), ("FUNCSTAT", 1)]
for name, width in columns:
    field = ogr.FieldDefn(name, ogr.OFTString)
    field.SetWidth(width)
    layer.CreateField(field)
for name in ("ALAND", "AWATER"):
    field = ogr.FieldDefn(name, ogr.OFTInteger64)
    field.SetWidth(14)
    layer.CreateField(field)
for name, width in (("INTPTLAT", 11), ("INTPTLON", 12)):
    field = ogr.FieldDefn(name, ogr.OFTString)
    field.SetWidth(width)
    layer.CreateField(field)
syllables = ["Ash", "ford", "Glen", "ville", "Oak", "dale", "Spring", "field", "Mill", "ton", "Rock", "port", "Elm", "wood"]
kinds = [("city", "25"), ("town", "43"), ("village", "47"), ("CDP", "57")]
definition = layer.GetLayerDefn()
for i in range(places):
    name = "".join(random.choice(syllables) for _ in range(random.randint(1, 3)))
    kind, lsad = random.choice(kinds)
    feature = ogr.Feature(definition)
    place = "%05d" % (i * 7 + 100)
    for column, value in (("STATEFP", "34"), ("PLACEFP", place), ("PLACENS", "%08d" % (2390000 + i)), ("GEOID", "34" + place),
                          ("GEOIDFQ", "1600000US34" + place), ("NAME", name), ("NAMELSAD", name + " " + kind),
                          ("LSAD", lsad), ("CLASSFP", "C1" if kind != "CDP" else "U1"), ("PCICBSA", "N"), ("MTFCC", "G4110"),
                          ("FUNCSTAT", "A"), ("ALAND", random.randint(10000, 900000000)), ("AWATER", random.randint(0, 9000000)),
                          ("INTPTLAT", "%+011.7f" % random.uniform(38.9, 41.4)),
                          ("INTPTLON", "-%011.7f" % random.uniform(73.9, 75.6))):
        feature.SetField(column, value)
    layer.CreateFeature(feature)
table = None
