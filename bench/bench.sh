#!/usr/bin/env bash
# Measures both programs against the floor of their work over the same
# inputs, in one run, each pair of commands taking turns run after run
# (bench/pair.cpp), and checks the targets. The floor of a conversion is
# bench/io_floor.cpp: it reads the input and writes a new file of the
# tile's size, 1 MiB at a time, and does nothing else; `cat` of the input
# is shown beside it. With each instruction set the processor has
# (DEMTILE_INSTRUCTIONS forces the narrower ones):
#   demtile, one conversion held to one processor: wall time <= 2.5 x floor
#     (the generated sample DEM, and a DEM of rough terrain written by GDAL)
#   demtile, 200 distinct DEMs with xargs -P (processors): <= 2 x the floor
#     program over the same batch
#   demtile on an SRTM-3 and an SRTM-1 tile: wall time <= 2 x floor
#   demtile on a gzip-compressed DEM: wall time <= 1.5 x gzip -dc of it
#     followed by the floor's write
#   demtile --preview on the rough DEM: wall time <= 1.3 x demtile without it
#   demtile: peak resident memory <= 10 MiB; CPU time per conversion shown
#   demtile on a GeoTIFF like a Copernicus GLO-30 tile: wall time <= 1.3 x
#     libtiff decoding its blocks alone; peak memory shown, and for a USGS
#     3DEP 1/3-arc-second tile <= 64 MiB
#   placelist on a pair of 100 MB: wall time <= 2 x cat of both files, peak
#   resident memory <= 8 MiB
#   placelist on a national Gazetteer place file (32,000 records, generated),
#   with each instruction set (PLACELIST_INSTRUCTIONS): wall time <= 2 x cat
#   of it
# then what the wider instruction sets buy in the fast paths. A ratio of
# wall times is the median of its runs' ratios, each run of the program
# against the run of its baseline just before it: the two met the machine
# alike, where the medians of the two commands may come from moments of
# another load on a shared machine.
# Usage: bench/bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 21)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
pair=$build/bench/pair
floor=$build/bench/io_floor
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
        printf '  %-48s %8s %-4s (target <= %s): met\n' "$1" "$2" "$4" "$3"
    else
        printf '  %-48s %8s %-4s (target <= %s): MISSED\n' "$1" "$2" "$4" "$3"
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

# The size of the tile demtile writes from FILE: the floor writes as much.
tile_size() {
    mkdir -p sizing && (cd sizing && "$demtile" "../$1" > /dev/null && stat -c %s ./*.elv) && rm -rf sizing
}

if [ -x "$demtile" ]; then
    "$build/fixtures/demgen" sample.dem
    dems="sample.dem"
    if /usr/bin/python3 -c 'import numpy, osgeo.gdal' 2> /dev/null && command -v gdal_translate > /dev/null; then
        /usr/bin/python3 "$source_dir/bench/rough_terrain.py" rough.tif
        gdal_translate -q -of USGSDEM -co PRODUCT=DEFAULT -co RESAMPLE=Nearest rough.tif rough.dem
        rm -f rough.tif rough.dem.aux.xml
        dems="sample.dem rough.dem"
    else
        echo "== no DEM of rough terrain: it needs GDAL (gdal-bin) and /usr/bin/python3 with numpy and osgeo (python3-gdal)"
    fi
    mkdir dems
    for lat in $(seq 30 49); do
        for lon in $(seq -89 -80); do
            "$build/fixtures/demgen" "dems/n${lat}w${lon#-}.dem" --lat "$lat" --lon "$lon"
        done
    done
    "$build/fixtures/demgen" N34W078.hgt --srtm 3
    "$build/fixtures/demgen" N34W078.SRTMGL1.hgt --srtm 1
    gzip -9 -c sample.dem > sample.dem.gz
    sample_tile=$(tile_size sample.dem)

    # The widest first: what runs where DEMTILE_INSTRUCTIONS is not set.
    for instructions in $("$build/bench/instruction_sets" --available); do
        export DEMTILE_INSTRUCTIONS=$instructions
        echo "======== demtile with DEMTILE_INSTRUCTIONS=$instructions: $("$build/bench/instruction_sets" --chosen) runs"
        for dem in $dems; do
            size=$(tile_size "$dem")
            compare "demtile, one conversion on processor $cpu ($dem, $(stat -c %s "$dem") bytes; the tile $size)" \
                "rm -f ./*.elv ./*.floor" \
                "taskset -c $cpu $floor $size $dem" \
                "taskset -c $cpu $demtile $dem > /dev/null"
            check "demtile / floor, wall time" "$(figure report R wall)" 2.5 x
            check "demtile peak resident memory" "$(figure report B peak)" 10 MiB
            echo "  demtile CPU time per conversion: $(figure report B cpu) ms"
            "$pair" "$runs" "rm -f ./*.elv" "taskset -c $cpu cat $dem > /dev/null" \
                "taskset -c $cpu $demtile $dem > /dev/null" > "$work/report"
            echo "  against cat of the DEM, $(figure report A wall) ms: $(figure report R wall) x"
        done

        mkdir -p tiles floors
        compare "demtile, 200 distinct DEMs with xargs -P $processors" \
            "rm -f tiles/*.elv floors/*.floor" \
            "cd floors && ls $work/dems/*.dem | xargs -P $processors -n 1 $floor $sample_tile" \
            "cd tiles && ls $work/dems/*.dem | xargs -P $processors -n 1 $demtile > /dev/null"
        check "demtile batch / floor batch, wall time" "$(figure report R wall)" 2 x
        echo "  demtile CPU time per conversion in the batch: $(awk -v c="$(figure report B cpu)" 'BEGIN { printf "%.2f", c / 200 }') ms"

        for tile in N34W078.hgt N34W078.SRTMGL1.hgt; do
            compare "demtile on an SRTM tile ($tile, $(stat -c %s $tile) bytes)" "rm -f ./*.elv ./*.floor" \
                "$floor $sample_tile $tile" "$demtile $tile > /dev/null"
            check "demtile / floor, wall time" "$(figure report R wall)" 2 x
            check "demtile peak resident memory" "$(figure report B peak)" 10 MiB
        done

        compare "demtile on a gzip-compressed DEM ($(stat -c %s sample.dem.gz) bytes)" "rm -f ./*.elv ./*.floor" \
            "gzip -dc sample.dem.gz > /dev/null && $floor $sample_tile /dev/null" "$demtile sample.dem.gz > /dev/null"
        check "demtile / (gzip -dc, then the floor's write)" "$(figure report R wall)" 1.5 x
        check "demtile peak resident memory" "$(figure report B peak)" 10 MiB

        for dem in $dems; do
            compare "demtile --preview against demtile ($dem)" "rm -f ./*.elv ./*.png" \
                "$demtile $dem > /dev/null" "$demtile --preview $dem > /dev/null"
            if [ "$dem" = rough.dem ]; then
                check "demtile --preview / demtile, wall time" "$(figure report R wall)" 1.3 x
                check "demtile --preview peak resident memory" "$(figure report B peak)" 10 MiB
            fi
        done
        unset DEMTILE_INSTRUCTIONS
    done

    echo "== demtile's fast paths with each instruction set, in process"
    "$build/bench/instruction_sets" 50 | sed 's/^/  /'
fi

# GeoTIFFs, written by GDAL's Python bindings with the tests' fixture
# script: a Copernicus GLO-30-like tile (3600 x 3600 Float32, DEFLATE, tiles
# of 1024) against libtiff decoding every block of it (bench/tiff_floor.cpp),
# alone and with its three neighbours beside it; and the memory of a USGS
# 3DEP 1/3-arc-second-like tile (10812 x 10812 Float32, LZW, tiles of 512).
gdal_python=/usr/bin/python3
if [ -x "$demtile" ] && [ -x "$build/bench/tiff_floor" ] && "$gdal_python" -c 'import osgeo.gdal, numpy' 2> /dev/null; then
    geotiff() { "$gdal_python" "$source_dir/tests/geotiff_fixture.py" raster "$@"; }
    glo30=Copernicus_DSM_COG_10_N34_00_W078_00_DEM.tif
    geotiff $glo30 --x0=-78*D --y0=35*D --dx=S --dy=S --cols 3600 --rows 3600 \
        --co COMPRESS=DEFLATE --co TILED=YES --co BLOCKXSIZE=1024 --co BLOCKYSIZE=1024
    compare "demtile on a Copernicus GLO-30-like tile, alone ($(stat -c %s $glo30) bytes)" "rm -f 34:35:77:78.elv" \
        "$build/bench/tiff_floor $glo30" "$demtile $glo30 > /dev/null 2>&1"
    check "demtile / libtiff decoding, wall time" "$(figure report R wall)" 1.3 x
    echo "  demtile peak resident memory: $(figure report B peak) MiB"
    for corner in N33_00_W078_00:33:-78 N34_00_W077_00:34:-77 N33_00_W077_00:33:-77; do
        IFS=: read -r name south west <<< "$corner"
        geotiff "Copernicus_DSM_COG_10_${name}_DEM.tif" --x0="$west*D" --y0="$((south + 1))*D" --dx=S --dy=S \
            --cols 3600 --rows 3600 --co COMPRESS=DEFLATE --co TILED=YES --co BLOCKXSIZE=1024 --co BLOCKYSIZE=1024
    done
    compare "demtile on the same tile with its three neighbours beside it" "rm -f 34:35:77:78.elv" \
        "$build/bench/tiff_floor $glo30" "$demtile $glo30 > /dev/null"
    echo "  (the neighbours' first row and column cost a row and a column of their blocks)"
    rm -f Copernicus_DSM_COG_10_*.tif
    usgs13=USGS_13_n35w078.tif
    geotiff $usgs13 --x0=-78*D-2*S+S//6 --y0=35*D+2*S-S//6 --dx=S//3 --dy=S//3 --cols 10812 --rows 10812 --area \
        --nodata=-3.4028234663852886e+38 --co COMPRESS=LZW --co TILED=YES --co BLOCKXSIZE=512 --co BLOCKYSIZE=512
    echo "== demtile on a USGS 3DEP 1/3-arc-second-like tile ($(stat -c %s $usgs13) bytes), 5 runs"
    "$pair" 5 "rm -f 34:35:77:78.elv" "$build/bench/tiff_floor $usgs13" "$demtile $usgs13 > /dev/null" > "$work/report"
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
    if [ -x "$build/bench/placelist_scan" ]; then
        echo "== placelist's END search with each instruction set, in process"
        "$build/bench/placelist_scan" big_d00.dat 20 | sed 's/^/  /'
    fi
    rm -f big_d00.dat big_d00a.dat

    # A national Gazetteer place file of about 32,000 records, about 4 MB:
    # a line a record, its place line composed from the file's own text.
    # With each instruction set the processor has, the widest first
    # (PLACELIST_INSTRUCTIONS forces the narrower ones).
    "$build/fixtures/placegen" --gazetteer 2023_Gaz_place_national.txt --places 32000
    for instructions in $("$build/bench/instruction_sets" --available); do
        compare "placelist with PLACELIST_INSTRUCTIONS=$instructions on a generated national Gazetteer place file ($(stat -c %s 2023_Gaz_place_national.txt) bytes, $(( $(wc -l < 2023_Gaz_place_national.txt) - 1 )) records)" "" \
            "cat 2023_Gaz_place_national.txt > /dev/null" \
            "PLACELIST_INSTRUCTIONS=$instructions $build/placelist/placelist 2023_Gaz_place_national.txt > /dev/null"
        check "placelist Gazetteer / cat, wall time" "$(figure report R wall)" 2 x
    done
    if [ -x "$build/bench/placelist_scan" ]; then
        echo "== placelist's Gazetteer listing with each instruction set, in process"
        "$build/bench/placelist_scan" --gazetteer 2023_Gaz_place_national.txt 20 | sed 's/^/  /'
    fi
    rm -f 2023_Gaz_place_national.txt
fi
exit $status
