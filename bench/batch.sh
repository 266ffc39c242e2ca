#!/usr/bin/env bash
# Times the conversion of a batch of 100 generated DEMs (10 x 10 degrees of
# distinct tiles), one after another and in parallel with xargs.
# Usage: bench/batch.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/dems" "$work/serial" "$work/parallel"
for lat in $(seq 30 39); do
    for lon in $(seq -89 -80); do
        "$build/fixtures/demgen" "$work/dems/n${lat}w${lon#-}.dem" --lat "$lat" --lon "$lon"
    done
done
cat "$work"/dems/*.dem > /dev/null  # into the page cache, as for both runs

start=$(date +%s%N)
(cd "$work/serial" && for dem in "$work"/dems/*.dem; do "$build/demtile/demtile" "$dem" > /dev/null; done)
serial=$(( ($(date +%s%N) - start) / 1000000 ))

start=$(date +%s%N)
(cd "$work/parallel" && find "$work/dems" -name '*.dem' -print0 | xargs -0 -P "$(nproc)" -n 1 "$build/demtile/demtile" > /dev/null)
parallel=$(( ($(date +%s%N) - start) / 1000000 ))

tiles=$(find "$work/parallel" -name '*.elv' | wc -l)
cmp -s <(cd "$work/serial" && cat $(ls)) <(cd "$work/parallel" && cat $(ls)) || { echo "batch: tiles differ" >&2; exit 1; }
echo "100 DEMs, $(nproc) processors: serial ${serial} ms, parallel ${parallel} ms ($tiles tiles, identical)"
