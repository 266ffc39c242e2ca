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
#   placelist: wall time <= 3 x cat of both files, peak resident memory <= 8 MiB
# and shows what the wider instruction sets buy in the fast paths. A ratio
# of wall times is the median of its runs' ratios, each run of the program
# against the run of its baseline just before it: the two met the machine
# alike, where the medians of the two commands may come from moments of
# another load on a shared machine.
# Usage: bench/bench.sh [BUILD_DIR] [RUNS]   (defaults: build, 21)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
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

if [ -x "$build/placelist/placelist" ] && [ -x "$build/fixtures/placegen" ]; then
    "$build/fixtures/placegen" big --megabytes 60
    compare "placelist on a generated pair ($(stat -c %s big_d00.dat) + $(stat -c %s big_d00a.dat) bytes)" "" \
        "cat big_d00.dat big_d00a.dat > /dev/null" \
        "$build/placelist/placelist big > /dev/null"
    check "placelist / cat, wall time" "$(figure report R wall)" 3 x
    check "placelist peak resident memory" "$(figure report B peak)" 8 MiB
fi
exit $status
