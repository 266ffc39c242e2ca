#!/usr/bin/env bash
# Measures both programs against cat over the same inputs, in one run, and
# checks the speed and memory targets:
#   demtile:   wall time within 5 x `cat DEM`, peak resident memory <= 16 MiB
#   placelist: wall time within 3 x `cat` of both files, peak resident <= 8 MiB
# Usage: bench/bench.sh [BUILD_DIR]   (default: build)
# Needs hyperfine and GNU time (Debian: apt-get install hyperfine time).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
for tool in hyperfine /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "bench: needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
rounds=3   # cat and the program take turns, so that both meet the same machine
runs=15
status=0

# Median wall time in ms of COMMAND over all rounds; PREPARE runs, untimed,
# before each run. Usage: median_ms PREPARE COMMAND
median_ms() {
    hyperfine -N --style none --warmup 2 --runs "$runs" --prepare "${1:-true}" --export-csv "$work/t.csv" "$2" > /dev/null 2>&1
    awk -F, 'NR == 2 { printf "%.2f\n", $4 * 1000 }' "$work/t.csv"
}

# Sets base_ms and program_ms, medians over the rounds of each.
compare() {
    local prepare=$1 baseline=$2 program=$3 b=() p=()
    for _ in $(seq "$rounds"); do
        b+=("$(median_ms "" "$baseline")")
        p+=("$(median_ms "$prepare" "$program")")
    done
    base_ms=$(printf '%s\n' "${b[@]}" | sort -n | sed -n "$(( (rounds + 1) / 2 ))p")
    program_ms=$(printf '%s\n' "${p[@]}" | sort -n | sed -n "$(( (rounds + 1) / 2 ))p")
}

peak_kib() {
    /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

if [ -x "$build/demtile/demtile" ]; then
    "$build/fixtures/demgen" sample.dem
    # A first conversion: replacing an existing tile costs a few ms more on
    # ext4, which flushes a file renamed over another.
    compare "rm -f 34:35:77:78.elv" "cat sample.dem" "$build/demtile/demtile sample.dem"
    echo "demtile on a generated 1201 x 1201 DEM ($(stat -c %s sample.dem) bytes), median wall time:"
    echo "  cat sample.dem                   ${base_ms} ms"
    echo "  demtile sample.dem               ${program_ms} ms"
    check "demtile / cat" "$(ratio "$program_ms" "$base_ms")" 5 "x"
    check "demtile peak resident memory" "$(mib "$(peak_kib "$build/demtile/demtile" sample.dem)")" 16 "MiB"
fi

if [ -x "$build/placelist/placelist" ] && [ -x "$build/fixtures/placegen" ]; then
    "$build/fixtures/placegen" big --megabytes 60
    compare "" "cat big_d00.dat big_d00a.dat" "$build/placelist/placelist big"
    echo "placelist on a generated pair ($(stat -c %s big_d00.dat) + $(stat -c %s big_d00a.dat) bytes), median wall time:"
    echo "  cat big_d00.dat big_d00a.dat     ${base_ms} ms"
    echo "  placelist big                    ${program_ms} ms"
    check "placelist / cat" "$(ratio "$program_ms" "$base_ms")" 3 "x"
    check "placelist peak resident memory" "$(mib "$(peak_kib "$build/placelist/placelist" big)")" 8 "MiB"
fi
exit $status
