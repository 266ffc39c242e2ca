#!/usr/bin/env bash
# Measures both programs against cat over the same inputs, in one run, each
# pair of commands taking turns run after run (bench/pair.cpp), and checks
# the targets:
#   demtile, one conversion held to one processor: wall time <= 3 x cat
#   demtile, 200 distinct DEMs with xargs -P (processors): wall time <= 1.5 x cat
#   demtile: peak resident memory <= 10 MiB; CPU time per conversion shown
#   demtile on an SRTM-3 and an SRTM-1 tile: wall time <= 2 x cat of the tile
#   demtile on a gzip-compressed DEM: wall time <= 1.5 x gzip -dc of it
#   demtile --preview: wall time <= 1.5 x demtile without it
#   demtile on a GeoTIFF like a Copernicus GLO-30 tile: wall time <= 1.3 x
#     libtiff decoding its blocks alone; peak memory shown, and for a USGS
#     3DEP 1/3-arc-second tile <= 64 MiB
#   placelist on a pair of 100 MB: wall time <= 2 x cat of both files, peak
#   resident memory <= 8 MiB
#   placelist on a national Gazetteer place file (32,000 records, generated):
#   wall time <= 2 x cat of it
# and shows what the wider instruction sets buy in the fast paths. A ratio
# of wall times is the median of its runs' ratios, each run of the program
# against the run of its baseline just before it: the two met the machine
# alike, where the medians of the two commands may come from moments of
# another load on a shared machine.
# Usage: bench/bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 21)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-21}
pair=$build/fixtures/pair
demtile=$build/demtile/demtile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
processors=$(nproc)
cpu=$(( processors > 1 ? 1 : 0 ))   # the processor one conversion is held to

# The median of the named figure ("wall", "cpu" or "peak") of command A or B
# in pair's report, or (R) of the ratio of B's wall time to A's, run by run.
figure() {  # figure REPORT A|B|R NAME
    awk -v which="$2" -v name="$3" '
        /\[[0-9]+ runs\]$/ { block++ }
        block == (which == "A" ? 1 : which == "B" ? 2 : 3) && $1 == name { print $2; exit }' "$1"
}

check() {  # check NAME VALUE LIMIT UNIT
    if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
        printf '  %-44s %8s %-4s (target <= %s): met\n' "$1" "$2" "$4" "$3"
    else
        printf '  %-44s %8s %-4s (target <= %s): MISSED\n' "$1" "$2" "$4" "$3"
        status=1
    fi
}

# compare TITLE PREPARE BASELINE PROGRAM: runs pair, prints its report and
# leaves it in $work/report.
compare() {
    echo "== $1"
    "$pair" "$runs" "$2" "$3" "$4" > "$work/report"
    sed 's/^/  /' "$work/report"
}

if [ -x "$demtile" ]; then
    "$build/fixtures/demgen" sample.dem
    compare "demtile, one conversion on processor $cpu (a generated 1201 x 1201 DEM, $(stat -c %s sample.dem) bytes)" \
        "rm -f 34:35:77:78.elv" \
        "taskset -c $cpu cat sample.dem > /dev/null" \
        "taskset -c $cpu $demtile sample.dem > /dev/null"
    check "demtile / cat, wall time" "$(figure report R wall)" 3 x
    check "demtile peak resident memory" "$(figure report B peak)" 10 MiB
    echo "  demtile CPU time per conversion: $(figure report B cpu) ms"

    mkdir dems tiles
    for lat in $(seq 30 49); do
        for lon in $(seq -89 -80); do
            "$build/fixtures/demgen" "dems/n${lat}w${lon#-}.dem" --lat "$lat" --lon "$lon"
        done
    done
    compare "demtile, 200 distinct DEMs with xargs -P $processors" \
        "rm -f tiles/*.elv" \
        "ls $work/dems/*.dem | xargs -P $processors -n 1 cat > /dev/null" \
        "cd tiles && ls $work/dems/*.dem | xargs -P $processors -n 1 $demtile > /dev/null"
    check "demtile batch / cat batch, wall time" "$(figure report R wall)" 1.5 x
    echo "  demtile CPU time per conversion in the batch: $(awk -v c="$(figure report B cpu)" 'BEGIN { printf "%.2f", c / 200 }') ms"
    rm -rf dems tiles

    "$build/fixtures/demgen" N34W078.hgt --srtm 3
    "$build/fixtures/demgen" N34W078.SRTMGL1.hgt --srtm 1
    for tile in N34W078.hgt N34W078.SRTMGL1.hgt; do
        compare "demtile on an SRTM tile ($tile, $(stat -c %s $tile) bytes)" "rm -f 34:35:77:78.elv" \
            "cat $tile > /dev/null" "$demtile $tile > /dev/null"
        check "demtile / cat, wall time" "$(figure report R wall)" 2 x
        check "demtile peak resident memory" "$(figure report B peak)" 10 MiB
    done
    gzip -9 -c sample.dem > sample.dem.gz
    compare "demtile on a gzip-compressed DEM ($(stat -c %s sample.dem.gz) bytes)" "rm -f 34:35:77:78.elv" \
        "gzip -dc sample.dem.gz > /dev/null" "$demtile sample.dem.gz > /dev/null"
    check "demtile / gzip -dc, wall time" "$(figure report R wall)" 1.5 x
    check "demtile peak resident memory" "$(figure report B peak)" 10 MiB

    compare "demtile --preview against demtile" "rm -f 34:35:77:78.elv 34:35:77:78.png" \
        "$demtile sample.dem > /dev/null" "$demtile --preview sample.dem > /dev/null"
    check "demtile --preview / demtile, wall time" "$(figure report R wall)" 1.5 x

    echo "== demtile's fast paths with each instruction set, in process"
    "$build/fixtures/instruction_sets" 50 | sed 's/^/  /'
fi

# GeoTIFFs, written by GDAL's Python bindings with the tests' fixture
# script: a Copernicus GLO-30-like tile (3600 x 3600 Float32, DEFLATE, tiles
# of 1024) against libtiff decoding every block of it (bench/tiff_floor.cpp),
# alone and with its three neighbours beside it; and the memory of a USGS
# 3DEP 1/3-arc-second-like tile (10812 x 10812 Float32, LZW, tiles of 512).
gdal_python=/usr/bin/python3
if [ -x "$demtile" ] && [ -x "$build/fixtures/tiff_floor" ] && "$gdal_python" -c 'import osgeo.gdal, numpy' 2> /dev/null; then
    geotiff() { "$gdal_python" "$source_dir/tests/geotiff_fixture.py" raster "$@"; }
    glo30=Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif
    geotiff $glo30 --x0=-78*D --y0=35*D --dx=S --dy=S --cols 3600 --rows 3600 \
        --co COMPRESS=DEFLATE --co TILED=YES --co BLOCKXSIZE=1024 --co BLOCKYSIZE=1024
    compare "demtile on a Copernicus GLO-30-like tile, alone ($(stat -c %s $glo30) bytes)" "rm -f 34:35:77:78.elv" \
        "$build/fixtures/tiff_floor $glo30" "$demtile $glo30 > /dev/null 2>&1"
    check "demtile / libtiff decoding, wall time" "$(figure report R wall)" 1.3 x
    echo "  demtile peak resident memory: $(figure report B peak) MiB"
    for corner in N33_00_W078_00:33:-78 N34_00_W077_00:34:-77 N33_00_W077_00:33:-77; do
        IFS=: read -r name south west <<< "$corner"
        geotiff "Copernicus_DSM_COG_10_${name}_DEM.tif" --x0="$west*D" --y0="$((south + 1))*D" --dx=S --dy=S \
            --cols 3600 --rows 3600 --co COMPRESS=DEFLATE --co TILED=YES --co BLOCKXSIZE=1024 --co BLOCKYSIZE=1024
    done
    compare "demtile on the same tile with its three neighbours beside it" "rm -f 34:35:77:78.elv" \
        "$build/fixtures/tiff_floor $glo30" "$demtile $glo30 > /dev/null"
    echo "  (the neighbours' first row and column cost a row and a column of their blocks)"
    rm -f Copernicus_DSM_COG_10_*.tif
    usgs13=USGS_13_n35w078.tif
    geotiff $usgs13 --x0=-78*D-2*S+S//6 --y0=35*D+2*S-S//6 --dx=S//3 --dy=S//3 --cols 10812 --rows 10812 --area \
        --nodata=-3.4028234663852886e+38 --co COMPRESS=LZW --co TILED=YES --co BLOCKXSIZE=512 --co BLOCKYSIZE=512
    echo "== demtile on a USGS 3DEP 1/3-arc-second-like tile ($(stat -c %s $usgs13) bytes), 5 runs"
    "$pair" 5 "rm -f 34:35:77:78.elv" "$build/fixtures/tiff_floor $usgs13" "$demtile $usgs13 > /dev/null" > "$work/report"
    sed 's/^/  /' "$work/report"
    check "demtile peak resident memory" "$(figure report B peak)" 64 MiB
    rm -f $usgs13
fi

if [ -x "$build/placelist/placelist" ] && [ -x "$build/fixtures/placegen" ]; then
    # A pair of about 100 MB: its attribute records are indexed by ID, the
    # coordinate file streams through the buffer once.
    "$build/fixtures/placegen" big --megabytes 100
    compare "placelist on a generated pair ($(stat -c %s big_d00.dat) + $(stat -c %s big_d00a.dat) bytes, $(( $(grep -c '^END' big_d00.dat) - 1 )) records)" "" \
        "cat big_d00.dat big_d00a.dat > /dev/null" \
        "$build/placelist/placelist big > /dev/null"
    check "placelist / cat, wall time" "$(figure report R wall)" 2 x
    check "placelist peak resident memory" "$(figure report B peak)" 8 MiB
    if [ -x "$build/fixtures/placelist_scan" ]; then
        echo "== placelist's END search with each instruction set, in process"
        "$build/fixtures/placelist_scan" big_d00.dat 20 | sed 's/^/  /'
    fi
    rm -f big_d00.dat big_d00a.dat

    # A national Gazetteer place file of about 32,000 records, about 4 MB:
    # a line a record, its place line composed from the file's own text.
    "$build/fixtures/placegen" --gazetteer 2023_Gaz_place_national.txt --places 32000
    compare "placelist on a generated national Gazetteer place file ($(stat -c %s 2023_Gaz_place_national.txt) bytes, $(( $(wc -l < 2023_Gaz_place_national.txt) - 1 )) records)" "" \
        "cat 2023_Gaz_place_national.txt > /dev/null" \
        "$build/placelist/placelist 2023_Gaz_place_national.txt > /dev/null"
    check "placelist Gazetteer / cat, wall time" "$(figure report R wall)" 2 x
    if [ -x "$build/fixtures/placelist_scan" ]; then
        echo "== placelist's Gazetteer listing with each instruction set, in process"
        "$build/fixtures/placelist_scan" --gazetteer 2023_Gaz_place_national.txt 20 | sed 's/^/  /'
    fi
    rm -f 2023_Gaz_place_national.txt
fi
exit $status
