#!/usr/bin/env bash
# Builds the harnesses with clang and runs each for SECONDS (default 60),
# failing on any crash, leak, sanitizer report or timeout.
# Usage: fuzz/run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
build=${2:-build-fuzz}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DFUZZING=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
"$build/fuzz/make_seeds" "$build/seeds"
# The GeoTIFF seeds are written by GDAL's Python bindings, where they are.
mkdir -p "$build/seeds/geotiff"
if /usr/bin/python3 -c "from osgeo import gdal" 2> /dev/null; then
    /usr/bin/python3 "$source_dir/fuzz/geotiff_seeds.py" "$build/seeds/geotiff"
else
    echo "no GDAL Python bindings: the GeoTIFF harness starts from no seed"
fi
# The largest input of each: a downloaded file holds a whole compressed DEM
# or SRTM tile; a mutated one, a dozen changes.
max_len() {
    case $1 in
        geotiff) echo 4000000 ;;
        elevation_input | census_dispatch) echo 200000 ;;
        mutated_input) echo 64 ;;
        *) echo 20000 ;;
    esac
}
# The longest an input may take: every reader is linear in its input, so a
# few MB take well under a second even under the sanitizers; an input that
# takes longer has found a path that is not.
timeout_of() {
    case $1 in
        geotiff | census_dispatch) echo 5 ;;
        *) echo 10 ;;
    esac
}
for harness in dem_reader elevation_input mutated_input geotiff boundary_pairing census_file census_dispatch tile_name; do
    corpus="$build/corpus/$harness"
    mkdir -p "$corpus"
    dictionary=()
    [ ! -f "$source_dir/fuzz/$harness.dict" ] || dictionary=(-dict="$source_dir/fuzz/$harness.dict")
    echo "fuzzing $harness for $seconds s"
    status=0
    "$build/fuzz/fuzz_$harness" -max_total_time="$seconds" -timeout="$(timeout_of "$harness")" -rss_limit_mb=2048 -max_len="$(max_len "$harness")" \
        "${dictionary[@]}" -artifact_prefix="$build/" -print_final_stats=1 \
        "$corpus" "$build/seeds/$harness" > "$build/$harness.log" 2>&1 || status=$?
    tail -n 12 "$build/$harness.log"
    [ "$status" -eq 0 ] || { echo "fuzz_$harness failed; the input is in $build/" >&2; exit 1; }
done
