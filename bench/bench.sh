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
runs=15
status=0

# Median wall time in milliseconds of $runs runs of the command.
median_ms() {
    local times=() start end
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{ printf "%.2f", $1 / 1000 }'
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
    cat_ms=$(median_ms cat sample.dem)
    tile_ms=$(median_ms "$build/demtile/demtile" sample.dem)
    rss=$(peak_kib "$build/demtile/demtile" sample.dem)
    echo "demtile on a generated 1201 x 1201 DEM ($(stat -c %s sample.dem) bytes), median of $runs runs:"
    echo "  cat sample.dem                   ${cat_ms} ms"
    echo "  demtile sample.dem               ${tile_ms} ms"
    check "demtile / cat" "$(awk -v a="$tile_ms" -v b="$cat_ms" 'BEGIN { printf "%.1f", a / b }')" 5 "x"
    check "demtile peak resident memory" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" 16 "MiB"
fi

if [ -x "$build/placelist/placelist" ] && [ -x "$build/fixtures/placegen" ]; then
    "$build/fixtures/placegen" big --megabytes 60
    cat_ms=$(median_ms cat big_d00.dat big_d00a.dat)
    list_ms=$(median_ms "$build/placelist/placelist" big)
    rss=$(peak_kib "$build/placelist/placelist" big)
    echo "placelist on a generated pair ($(stat -c %s big_d00.dat) + $(stat -c %s big_d00a.dat) bytes), median of $runs runs:"
    echo "  cat big_d00.dat big_d00a.dat     ${cat_ms} ms"
    echo "  placelist big                    ${list_ms} ms"
    check "placelist / cat" "$(awk -v a="$list_ms" -v b="$cat_ms" 'BEGIN { printf "%.1f", a / b }')" 3 "x"
    check "placelist peak resident memory" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" 8 "MiB"
fi
exit $status
