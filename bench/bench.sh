#!/usr/bin/env bash
# Measures both programs against cat over the same inputs, in one run, and
# checks the speed and memory targets:
#   demtile:   wall time within 5 x `cat DEM`, peak resident memory <= 16 MiB
#   placelist: wall time within 3 x `cat` of both files, peak resident <= 8 MiB
# Usage: bench/bench.sh [BUILD_DIR]   (default: build; needs GNU time)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
time_cmd=/usr/bin/time
[ -x "$time_cmd" ] || { echo "bench: needs GNU time (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=21
status=0

# Wall time in milliseconds of one run of a command, output discarded.
wall_ms() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.2f\n", ns / 1e6 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Times cat (the baseline) and the program in turns, $runs times each, so
# that both meet the same state of the machine; PREPARE runs, untimed,
# before each run of the program. Sets base_ms and program_ms (medians).
# Usage: compare PREPARE "BASELINE..." PROGRAM ARGS...
compare() {
    local prepare=$1 baseline=$2
    shift 2
    : > "$work/base" && : > "$work/program"
    for _ in $(seq "$runs"); do
        wall_ms $baseline >> "$work/base"
        [ -z "$prepare" ] || eval "$prepare"
        wall_ms "$@" >> "$work/program"
    done
    base_ms=$(median < "$work/base")
    program_ms=$(median < "$work/program")
}

peak_kib() {
    "$time_cmd" -f %M -o "$work/rss" "$@" > /dev/null
    cat "$work/rss"
}

# check NAME VALUE LIMIT UNIT
check() {
    if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
        printf '  %-32s %10s %s (target <= %s): met\n' "$1" "$2" "$4" "$3"
    else
        printf '  %-32s %10s %s (target <= %s): MISSED\n' "$1" "$2" "$4" "$3"
        status=1
    fi
}

if [ -x "$build/demtile/demtile" ]; then
    "$build/fixtures/demgen" sample.dem
    # A first conversion: replacing an existing tile costs a few ms more on
    # ext4, which flushes a file renamed over another.
    compare "rm -f 34:35:77:78.elv" "cat sample.dem" "$build/demtile/demtile" sample.dem
    cat_ms=$base_ms tile_ms=$program_ms
    rss=$(peak_kib "$build/demtile/demtile" sample.dem)
    echo "demtile on a generated 1201 x 1201 DEM ($(stat -c %s sample.dem) bytes), median of $runs runs:"
    echo "  cat sample.dem                   ${cat_ms} ms"
    echo "  demtile sample.dem               ${tile_ms} ms"
    check "demtile / cat" "$(awk -v a="$tile_ms" -v b="$cat_ms" 'BEGIN { printf "%.1f", a / b }')" 5 "x"
    check "demtile peak resident memory" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" 16 "MiB"
fi

if [ -x "$build/placelist/placelist" ] && [ -x "$build/fixtures/placegen" ]; then
    "$build/fixtures/placegen" big --megabytes 60
    compare "" "cat big_d00.dat big_d00a.dat" "$build/placelist/placelist" big
    cat_ms=$base_ms list_ms=$program_ms
    rss=$(peak_kib "$build/placelist/placelist" big)
    echo "placelist on a generated pair ($(stat -c %s big_d00.dat) + $(stat -c %s big_d00a.dat) bytes), median of $runs runs:"
    echo "  cat big_d00.dat big_d00a.dat     ${cat_ms} ms"
    echo "  placelist big                    ${list_ms} ms"
    check "placelist / cat" "$(awk -v a="$list_ms" -v b="$cat_ms" 'BEGIN { printf "%.1f", a / b }')" 3 "x"
    check "placelist peak resident memory" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" 8 "MiB"
fi
exit $status
