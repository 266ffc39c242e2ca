#!/bin/sh
# Installs the build into a temporary prefix and checks that the installed
# programs run and that each manual page, gzip-compressed, renders without a
# warning and within 80 columns. Without man it says so and is reported skipped (status 77).
set -eu
build=$1
if ! command -v man > /dev/null; then
    echo "skipped: man is not installed (Debian: apt-get install man-db groff-base)"
    exit 77
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

"$prefix/bin/demtile" --version | grep -qx "demtile $2"
"$prefix/bin/placelist" --version | grep -qx "placelist $2"
if "$prefix/bin/demtile" > /dev/null 2>&1; then exit 1; fi    # the usage text, status 1
if "$prefix/bin/placelist" > /dev/null 2>&1; then exit 1; fi  # the usage text, status 1

for page in demtile placelist; do
    file="$prefix/share/man/man1/$page.1.gz"
    gzip -t "$file"
    gzip -dc "$file" | grep -q "$page $2"
    warnings=$(MANWIDTH=80 man --warnings=all -l "$file" 2>&1 > /dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
    MANWIDTH=80 man -l "$file" 2> /dev/null | grep -q "EXIT STATUS"
    # Every rendered line within 80 columns, counted in characters.
    wide=$(MANWIDTH=80 man -E UTF-8 -l "$file" 2> /dev/null | col -bx | LC_ALL=C.UTF-8 grep -nE '^.{81}' || true)
    [ -z "$wide" ] || { echo "$page.1: lines past 80 columns:"; echo "$wide"; exit 1; }
    if command -v mandoc > /dev/null; then gzip -dc "$file" | mandoc -T lint -W warning; fi
done
echo "installed programs run; manual pages render cleanly"
