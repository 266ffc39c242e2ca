#!/usr/bin/env bash
# Times both programs against the floor of their work over the same inputs
# and holds each ratio to its target. Every pair is measured by
# bench/pair.cpp: one process, held to one processor (sched_setaffinity),
# starts the floor and the program in turn, round after round, each
# directly (posix_spawn: no shell, no taskset), and gives the median of the
# per-round ratios. The demtile cases are measured with each instruction
# set the processor has (DEMTILE_INSTRUCTIONS), the placelist ones likewise
# (PLACELIST_INSTRUCTIONS). The floors:
#   one conversion, an SRTM tile: io_floor, the input read and a file of the
#     tile's size written, 1 MiB at a time;
#   a batch of N files in one demtile: io_floor looped over the same files
#     in one process;
#   a .gz or .zip input: inflate_floor, zlib's inflate (minizip for a zip),
#     each checksum computed once, then the tile's write;
#   a GeoTIFF: tiff_points_floor, libtiff decoding the blocks that hold the
#     samples the tile uses (the rows of its points), then the tile's write;
#   --preview: the same conversion, then png_floor, libpng compressing the
#     picture's rows alone with the zlib settings demtile's source gives;
#   placelist: cat of the input into a file, and cat to /dev/null (the
#     program's place lines go into a file);
#   the installed (dynamically linked) programs: the build tree's.
# At the end, the table the README shows: each case's floor (with the
# widest instruction set), its ratio with each set, and the program's peak
# resident memory (the widest set's). Exit status 1 where a target is
# missed.
# Usage: bench/bench.sh [--quick] [BUILD_DIR]
#   --quick        3 rounds, for a smoke check (the figures mean little)
#   BENCH_ROUNDS   the rounds of each pair (default 21; a batch of 1000
#                  files takes a quarter of them, at least 3)
#   BENCH_CPU      the processor the measuring is held to (default: the one
#                  least busy over the second before the run)
#   BENCH_DIR      where the files go (default: a new folder in /dev/shm,
#                  so that tiles are written to memory, else in /tmp)
set -euo pipefail
quick=0
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
rounds=${BENCH_ROUNDS:-$([ $quick = 1 ] && echo 3 || echo 21)}
batch_rounds=$(( rounds / 4 > 3 ? rounds / 4 : 3 ))
[ $quick = 1 ] && batch_rounds=1
# The processor the measuring is held to: the least busy over a second,
# other than the first where there are others (it takes most interrupts).
quietest() {
    local first second
    first=$(grep '^cpu[0-9]' /proc/stat)
    sleep 1
    second=$(grep '^cpu[0-9]' /proc/stat)
    # user, nice, system, irq, softirq and steal (what the host took)
    paste <(echo "$first") <(echo "$second") | awk -v processors="$(nproc)" '
        { busy = ($13 + $14 + $15 + $18 + $19 + $20) - ($2 + $3 + $4 + $7 + $8 + $9); id = substr($1, 4) + 0
          if (id == 0 && processors > 1) next
          if (best == "" || busy < least) { least = busy; best = id } }
        END { print best }'
}
cpu=${BENCH_CPU:-$(quietest)}
tmp_root=${BENCH_DIR:-$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo /tmp )}
work=$(mktemp -d "$tmp_root/bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
bin=$build/bench
demtile=$build/demtile/demtile
placelist=$build/placelist/placelist
gdal_python=/usr/bin/python3
results=$work/results
: > "$results"
status=0
started=$(date +%s)

# measure CASE SET TARGET ROUNDS PAIR_ARGUMENTS...: one pair, its report
# shown, its result kept for the table under CASE and SET.
measure() {
    local case=$1 set=$2 target=$3 n=$4
    shift 4
    local report code=0
    report=$("$bin/pair" --rounds "$n" --cpu "$cpu" --target "$target" --title "$case|$set" "$@") || code=$?
    if [ $code = 1 ] || [ $code = 2 ]; then
        echo "$report"
        echo "*** the pair failed: $case ($set)" >&2
        exit 1
    fi
    [ $code = 3 ] && status=1
    grep -v '^RESULT' <<< "$report" | sed 's/^== \(.*\)|\(.*\)   \[/== \1 (\2)   [/'
    grep '^RESULT' <<< "$report" >> "$results"
}

# The size of the tile demtile writes from FILE, or the mean of the tiles
# of several FILEs: the floor writes as much.
tile_size() {
    rm -rf sizing && mkdir sizing
    "$demtile" -q -d sizing "$@" > /dev/null 2>&1
    local total
    total=$(stat -c %s sizing/*.elv | awk '{ s += $1 } END { print s }')
    echo $(( total / $(ls sizing/*.elv | wc -l) ))
    rm -rf sizing
}

# The zlib settings demtile's picture is written with, as its source names
# them, for png_floor; BENCH_PNG_SETTINGS gives them in their place.
picture_settings() {
    if [ -n "${BENCH_PNG_SETTINGS:-}" ]; then echo "$BENCH_PNG_SETTINGS"; return; fi
    sed -n -e 's/.*png_set_compression_level(png, *\([A-Z_0-9]*\)).*/level=\1/p' \
        -e 's/.*png_set_compression_mem_level(png, *\([A-Z_0-9]*\)).*/mem_level=\1/p' \
        -e 's/.*png_set_compression_window_bits(png, *\([A-Z_0-9]*\)).*/window_bits=\1/p' \
        -e 's/.*png_set_compression_strategy(png, *\([A-Z_0-9]*\)).*/strategy=\1/p' \
        -e 's/.*png_set_filter(png, *[A-Z_0-9]*, *\([A-Z_0-9]*\)).*/filter=\1/p' \
        "$source_dir/demtile/picture/picture_png.cpp" | tr '\n' ' '
}

sets=$("$bin/instruction_sets" --available)
echo "== $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) processors, measuring on processor $cpu;" \
     "instruction sets: $(echo $sets); $rounds rounds a pair ($batch_rounds for 1000 files); files in $tmp_root"

# ---- demtile's inputs
"$build/fixtures/demgen" sample.dem
dems="sample.dem"
if "$gdal_python" -c 'import numpy, osgeo.gdal' 2> /dev/null && command -v gdal_translate > /dev/null; then
    "$gdal_python" "$source_dir/bench/rough_terrain.py" rough.tif
    gdal_translate -q -of USGSDEM -co PRODUCT=DEFAULT -co RESAMPLE=Nearest rough.tif rough.dem
    rm -f rough.tif rough.dem.aux.xml
    dems="sample.dem rough.dem"
else
    echo "== no DEM of rough terrain and no GeoTIFFs: they need gdal-bin and /usr/bin/python3 with numpy and osgeo (python3-gdal)"
fi
# A batch: 100 distinct DEMs, and for 1000 the same 100 under ten folders
# (their tiles written over, as the floor's files are: 1000 distinct DEMs
# and their tiles would hold 15 GB of memory). demtile warns of each tile
# it writes over; those warnings go to /dev/null.
mkdir batch
for lat in $(seq 30 39); do
    for lon in $(seq 80 89); do "$build/fixtures/demgen" "batch/n${lat}w${lon}.dem" --lat "$lat" --lon "-$lon"; done
done
batch_files() {  # batch_files N
    if [ "$1" -le 100 ]; then ls "$work"/batch/*.dem | head -n "$1"
    else for copy in $(seq 1 $(( $1 / 100 ))); do
        mkdir -p "batch$copy" && ln -f "$work"/batch/*.dem "batch$copy/" && ls "$work/batch$copy"/*.dem
    done; fi
}
batch_tile=$(tile_size batch/*.dem)
"$build/fixtures/demgen" N34W078.hgt --srtm 3
"$build/fixtures/demgen" N34W078.SRTMGL1.hgt --srtm 1
gzip -c sample.dem > sample.dem.gz
gzip -c N34W078.hgt > N34W078.hgt.gz
gzip -c N34W078.SRTMGL1.hgt > N34W078.SRTMGL1.hgt.gz
mkdir zips && cp N34W078.hgt zips/ && (cd zips && zip -q ../N34W078.SRTMGL3.hgt.zip N34W078.hgt) && rm zips/N34W078.hgt
cp N34W078.SRTMGL1.hgt zips/N34W078.hgt && (cd zips && zip -q ../N34W078.SRTMGL1.hgt.zip N34W078.hgt) && rm -r zips

# GeoTIFF layouts of one 1-degree cell, written by GDAL: 1-arc-second rasters
# whose every third row and column lies on the tile's points.
geotiffs=""
if [ "$dems" != sample.dem ]; then
    geotiff() {  # geotiff NAME TYPE COLUMNS CREATION_OPTIONS...
        local name=$1 type=$2 size=$3
        shift 3
        local options=()
        for o in "$@"; do options+=(--co "$o"); done
        "$gdal_python" "$source_dir/tests/geotiff_fixture.py" raster "$name" --x0=-78*D --y0=35*D --dx=S --dy=S \
            --cols "$size" --rows "$size" --type "$type" "${options[@]}"
        geotiffs="$geotiffs $name"
    }
    geotiff N34W078_int16_strips.tif Int16 3601
    geotiff N34W078_float32_tiles.tif Float32 3601 TILED=YES BLOCKXSIZE=512 BLOCKYSIZE=512
    geotiff N34W078_deflate_float32_tiles.tif Float32 3601 COMPRESS=DEFLATE TILED=YES BLOCKXSIZE=1024 BLOCKYSIZE=1024
    geotiff N34W078_deflate_int16_strips_pred2.tif Int16 3601 COMPRESS=DEFLATE PREDICTOR=2
    geotiff N34W078_deflate_float32_strips_pred3.tif Float32 3601 COMPRESS=DEFLATE PREDICTOR=3
    geotiff N34W078_lzw_int16_strips.tif Int16 3601 COMPRESS=LZW
    geotiff N34W078_lzw_float32_tiles_pred3.tif Float32 3601 COMPRESS=LZW PREDICTOR=3 TILED=YES BLOCKXSIZE=512 BLOCKYSIZE=512
fi

# The picture's rows, for its floor: those demtile draws of the rough DEM.
picture_dem=$(echo $dems | awk '{ print $NF }')
mkdir picture && "$demtile" -q -d picture --preview "$picture_dem" > /dev/null
"$bin/png_floor" --rows picture/*.png picture.rows
read -r -a png_settings <<< "$(picture_settings)"
picture_size=$(stat -c %s picture/*.png)
"$bin/png_floor" level=Z_NO_COMPRESSION picture.rows stored.png
stored_size=$(stat -c %s stored.png)
rm -rf picture stored.png
echo "== the picture's zlib settings: ${png_settings[*]:-(none found)}"

# ---- demtile, with each instruction set, the widest first
mkdir -p tiles
for set in $sets; do
    use=(--env=DEMTILE_INSTRUCTIONS=$set)
    for dem in $dems; do
        size=$(tile_size "$dem")
        measure "demtile, one conversion: ${dem%.dem} DEM ($(( $(stat -c %s "$dem") / 1000 )) kB) vs the I/O floor" "$set" 1.5 "$rounds" \
            --prepare "rm -f ./*.elv ./*.floor" --floor "$bin/io_floor" "$size" "$dem" --program "${use[@]}" "$demtile" "$dem"
    done
    for n in 1 10 100 1000; do
        mapfile -t files < <(batch_files $n)
        measure "demtile, a batch of $n in one process vs the floor looped in one process" "$set" 1.5 \
            "$([ $n = 1000 ] && echo $batch_rounds || echo $rounds)" --prepare "rm -f tiles/*" \
            --floor --dir=tiles "$bin/io_floor" "$batch_tile" "${files[@]}" --program "${use[@]}" --dir=tiles --stderr=/dev/null "$demtile" "${files[@]}"
    done
    for hgt in N34W078.hgt N34W078.SRTMGL1.hgt; do
        kind=$([ $hgt = N34W078.hgt ] && echo SRTM-3 || echo SRTM-1)
        measure "demtile, an $kind tile ($(( $(stat -c %s $hgt) / 1000 )) kB) vs the I/O floor" "$set" 1.15 "$rounds" \
            --prepare "rm -f ./*.elv ./*.floor" --floor "$bin/io_floor" "$(tile_size $hgt)" $hgt --program "${use[@]}" "$demtile" $hgt
    done
    if [ -x "$bin/inflate_floor" ]; then
        for packed in sample.dem.gz N34W078.hgt.gz N34W078.SRTMGL1.hgt.gz N34W078.SRTMGL3.hgt.zip N34W078.SRTMGL1.hgt.zip; do
            measure "demtile, $packed ($(( $(stat -c %s $packed) / 1000 )) kB) vs inflate and the write" "$set" 1.1 "$rounds" \
                --prepare "rm -f ./*.elv ./inflate_floor.out" --floor "$bin/inflate_floor" "$(tile_size $packed)" $packed \
                --program "${use[@]}" "$demtile" $packed
        done
    fi
    for tif in $geotiffs; do
        measure "demtile, GeoTIFF $(echo "${tif#N34W078_}" | sed 's/\.tif$//; s/_/ /g') ($(( $(stat -c %s "$tif") / 1000 )) kB) vs libtiff's decoding and the write" \
            "$set" 1.2 "$rounds" --prepare "rm -f ./*.elv ./*.out" --floor "$bin/tiff_points_floor" "$(tile_size "$tif")" "$tif" 3 \
            --program "${use[@]}" "$demtile" "$tif"
    done
    for dem in $dems; do
        measure "demtile --preview: ${dem%.dem} DEM vs the conversion, then its rows compressed alone" "$set" 1.2 "$rounds" \
            --prepare "rm -f ./*.elv ./*.png ./floor.png" --floor "${use[@]}" "$demtile" "$dem" --then "$bin/png_floor" "${png_settings[@]}" \
            picture.rows floor.png --program "${use[@]}" "$demtile" --preview "$dem"
    done
done
rm -rf batch batch[0-9]* ./*.floor tiles/* ./*.elv ./*.png
echo "== demtile's fast paths with each instruction set, in process"
"$bin/instruction_sets" "$([ $quick = 1 ] && echo 3 || echo 30)" | sed 's/^/  /'

# ---- the installed programs against the build tree's, and what a start costs
installed=$build/installed
widest=$(echo $sets | awk '{ print $1 }')
measure "demtile installed (dynamic) vs the build tree's (static): sample DEM" "$widest" 1.2 "$rounds" \
    --prepare "rm -f ./*.elv" --floor "$demtile" sample.dem --program "$installed/demtile" sample.dem
measure "demtile installed vs the build tree's: --version (a start)" "$widest" 1.2 "$rounds" \
    --floor "$demtile" --version --program "$installed/demtile" --version
measure "start: an empty program, dynamic vs static" - 0 "$rounds" --floor "$bin/empty_static" --program "$bin/empty_dynamic"
if [ -x "$bin/empty_gdal" ]; then
    measure "start: an empty program linked with GDAL vs static" - 0 "$rounds" --floor "$bin/empty_static" --program "$bin/empty_gdal"
fi
rm -f sample.dem rough.dem ./*.hgt ./*.gz ./*.zip ./*.tif picture.rows

# ---- placelist, with each instruction set
"$build/fixtures/placegen" --gazetteer 2023_Gaz_place_national.txt --places 32000
"$build/fixtures/placegen" pl99 --megabytes 100
tables=""
if "$gdal_python" -c 'import osgeo.ogr' 2> /dev/null; then
    "$gdal_python" "$source_dir/bench/tiger_table.py" tl_2023_34_place.dbf 5000
    tables=tl_2023_34_place.dbf
fi
for set in $sets; do
    for input in $tables 2023_Gaz_place_national.txt pl99; do
        case $input in
            *.dbf) what="a TIGER/Line table, 5,000 places"; files=("$input");;
            *.txt) what="a national Gazetteer file, 32,000 places"; files=("$input");;
            *) what="a 2000 boundary file pair"; files=(pl99_d00.dat pl99_d00a.dat);;
        esac
        bytes=$(cat "${files[@]}" | wc -c)
        measure "placelist, $what ($(( bytes / 1000 )) kB) vs cat into a file" "$set" 1.3 "$rounds" \
            --floor --stdout=copy.txt cat "${files[@]}" --program --env=PLACELIST_INSTRUCTIONS=$set --stdout=places.txt "$placelist" "$input"
        measure "placelist, $what ($(( bytes / 1000 )) kB) vs cat to /dev/null" "$set" 1.6 "$rounds" \
            --floor cat "${files[@]}" --program --env=PLACELIST_INSTRUCTIONS=$set --stdout=places.txt "$placelist" "$input"
    done
done
echo "== placelist's END search and its Gazetteer listing with each instruction set, in process"
"$bin/placelist_scan" pl99_d00.dat "$([ $quick = 1 ] && echo 3 || echo 20)" | sed 's/^/  /'
"$bin/placelist_scan" --gazetteer 2023_Gaz_place_national.txt "$([ $quick = 1 ] && echo 3 || echo 20)" | sed 's/^/  /'
measure "placelist installed vs the build tree's: the Gazetteer file" "$widest" 1.2 "$rounds" \
    --floor --stdout=places.txt "$placelist" 2023_Gaz_place_national.txt \
    --program --stdout=places.txt "$installed/placelist" 2023_Gaz_place_national.txt
rm -f ./*.txt ./*.dat ./*.dbf ./*.cpg

# ---- the table: each case's floor (with the widest set), and its ratio
# with each set; for demtile, the baseline's ratio against 1.3 times AVX2's.
echo
echo "The picture of the rough DEM: $picture_size bytes, $(awk -v p="$picture_size" -v s="$stored_size" 'BEGIN { printf "%.0f", 100 * p / s }') % of its rows stored ($stored_size bytes); target 30 %:" \
     "$(awk -v p="$picture_size" -v s="$stored_size" 'BEGIN { print (p <= 0.3 * s ? "ok" : "MISSED") }')"
[ "$picture_size" -le $(( stored_size * 3 / 10 )) ] || status=1
echo
awk -F '\t' -v sets="$sets" '
    BEGIN { n = split(sets, set, "\n"); printf "| case | target | floor |"; for (i = 1; i <= n; ++i) printf " %s |", set[i]
            printf " baseline / AVX2 (1.3) | peak memory |\n|---|---|---|"; for (i = 1; i <= n + 2; ++i) printf "---|"; print "" }
    {
        split($2, title, "|"); c = title[1]; s = title[2]
        if (!(c in seen)) { seen[c] = 1; order[++cases] = c; floor[c] = $3; target[c] = $6; peak[c] = $8 }
        cell[c, s] = sprintf("%.2fx %s", $5, $7 == "-" ? "" : $7); ratio[c, s] = $5
        if (s == "-") cell[c, s] = sprintf("%.2f ms (%.2fx)", $4, $5)
    }
    END {
        for (k = 1; k <= cases; ++k) {
            c = order[k]
            printf "| %s | %s | %.2f ms |", c, (target[c] > 0 ? target[c] "x" : "-"), floor[c]
            if ((c SUBSEP "-") in cell) { printf " %s |", cell[c, "-"]; for (i = 2; i <= n + 1; ++i) printf " |"; printf " %.1f MiB |\n", peak[c]; continue }
            for (i = 1; i <= n; ++i) printf " %s |", ((c SUBSEP set[i]) in cell) ? cell[c, set[i]] : ""
            if (c ~ /^demtile/ && ((c SUBSEP "baseline") in ratio) && ((c SUBSEP "avx2") in ratio))
                printf " %.2f %s |", ratio[c, "baseline"] / ratio[c, "avx2"], (ratio[c, "baseline"] <= 1.3 * ratio[c, "avx2"] ? "ok" : "MISSED")
            else printf " |"
            printf " %.1f MiB |\n", peak[c]
        }
    }' "$results"
if awk -F '\t' '{ split($2, t, "|"); r[t[1], t[2]] = $5; if (t[2] == "baseline") c[t[1]] = 1 }
        END { for (k in c) if (((k SUBSEP "avx2") in r) && k ~ /^demtile/ && r[k, "baseline"] > 1.3 * r[k, "avx2"]) bad = 1; exit !bad }' "$results"; then
    status=1
fi
echo
echo "== $(( $(date +%s) - started )) s"
exit $status
