#!/bin/sh
# Builds the Debian package of a build (cpack) and checks it as a
# distribution would: lintian reports no error, no warning and no note of
# hardening; the programs in it are stripped, built with the distribution's
# hardening flags (bind now, fortified functions) and linked against the
# system's libraries, on which the package depends; it holds the copyright file and the changelog, of the
# project's version; the programs in it run. Without lintian or the tools
# cpack needs for a Debian package it says so and is reported skipped
# (status 77).
set -eu
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian readelf; do
    if ! command -v "$tool" > /dev/null; then
        echo "skipped: $tool is not installed (Debian: apt-get install dpkg-dev file lintian binutils)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(ls "$work"/demtile-placelist_"$version"_*.deb)

# lintian, as root, also says that it runs as root: that line is not a finding.
lintian --fail-on none --display-info "$deb" > "$work/lintian.log" 2>&1 || true
if grep -E '^(E|W):|hardening-' "$work/lintian.log"; then exit 1; fi
grep -v 'running with root privileges' "$work/lintian.log" || true

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ]
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 zlib1g libpng16-16 libarchive13; do
    case "$depends" in *"$library "*) ;; *) echo "the package does not depend on $library: $depends"; exit 1 ;; esac
done

dpkg-deb -x "$deb" "$work/root"
# demtile's GDAL module, where the build has one, and GDAL's runtime package.
if [ -e "$build/demtile/demtile-gdal.so" ]; then
    module=$(find "$work/root/usr/lib" -name demtile-gdal.so | head -n 1)
    [ -n "$module" ] || { echo "the package does not hold demtile's GDAL module"; exit 1; }
    case "$depends" in *libgdal*) ;; *) echo "the package does not depend on GDAL's library: $depends"; exit 1 ;; esac
    if readelf -d "$work/root/usr/bin/demtile" | grep -q libgdal; then echo "demtile itself needs libgdal"; exit 1; fi
    # The packaged program finds the packaged module, by its own place.
    if command -v gdalbuildvrt > /dev/null && command -v gdal_translate > /dev/null; then
        (cd "$work" && "$build/fixtures/demgen" s.dem > /dev/null &&
         gdal_translate -q -a_srs EPSG:4326 s.dem s.tif && gdalbuildvrt -q s.vrt s.tif &&
         "$work/root/usr/bin/demtile" -q s.vrt && [ -s "$work/34:35:77:78.elv" ]) ||
            { echo "the packaged demtile does not convert a VRT through its module"; exit 1; }
    fi
fi
for program in demtile placelist; do
    binary="$work/root/usr/bin/$program"
    if readelf -S "$binary" | grep -q '\.symtab'; then echo "$program is not stripped"; exit 1; fi
    readelf -d "$binary" | grep -q 'NEEDED.*libstdc++' || { echo "$program is not linked dynamically"; exit 1; }
    readelf -d "$binary" | grep -q 'FLAGS.*BIND_NOW' || { echo "$program is not linked with -z now"; exit 1; }
    readelf -lW "$binary" | grep -q 'GNU_RELRO' || { echo "$program is not linked with -z relro"; exit 1; }
    readelf --dyn-syms -W "$binary" | grep -q '__[a-z]*_chk@' || { echo "$program has no fortified functions"; exit 1; }
    "$binary" --version | grep -qx "$program $version"
done
readelf -d "$work/root/usr/bin/demtile" | grep -q 'NEEDED.*libz\.so'
readelf -d "$work/root/usr/bin/demtile" | grep -q 'NEEDED.*libpng'
readelf -d "$work/root/usr/bin/demtile" | grep -q 'NEEDED.*libarchive'

doc="$work/root/usr/share/doc/demtile-placelist"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
gzip -dc "$doc/changelog.gz" | head -1 | grep -q "^demtile-placelist ($version) "
echo "the package of version $version passes lintian; its programs are stripped, hardened, linked dynamically, and run"
