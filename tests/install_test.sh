#!/bin/sh
# Installs the build into a temporary prefix and checks that the installed
# programs run and that each manual page renders without a warning.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

"$prefix/bin/demtile" --version | grep -qx "demtile $2"
"$prefix/bin/placelist" --version | grep -qx "placelist $2"
"$prefix/bin/demtile" > /dev/null 2>&1          # the usage text, status 0
if "$prefix/bin/placelist" > /dev/null 2>&1; then exit 1; fi  # the usage text, status 1

for page in demtile placelist; do
    file="$prefix/share/man/man1/$page.1"
    grep -q "$page $2" "$file"
    warnings=$(MANWIDTH=80 man --warnings=all -l "$file" 2>&1 > /dev/null)
    [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
    MANWIDTH=80 man -l "$file" 2> /dev/null | grep -q "EXIT STATUS"
    if command -v mandoc > /dev/null; then mandoc -T lint -W warning "$file"; fi
done
echo "installed programs run; manual pages render cleanly"
