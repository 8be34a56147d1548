#!/usr/bin/env bash
# Builds the Debian packages dorvanel and dorvanel-server into packages/ (or the
# folder given as argument) from build/ (or $BUILD_DIR): builds only what is not
# built yet (nothing after scripts/test.sh), adds the manual pages and icons,
# and packs with CPack.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$root/packages}")"
# help2man and rsvg-convert make the manual pages and icons; dpkg-shlibdeps
# (dpkg-dev) and file find the libraries the programs need.
"$root/scripts/install-deps.sh" help2man librsvg2-bin dpkg-dev file

[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target dorvanel dorvanel-server packaging_files
mkdir -p "$out"
rm -f "$out"/dorvanel_*.deb "$out"/dorvanel-server_*.deb
(cd "$build" && cpack -G DEB -B "$out/cpack" >/dev/null)
mv "$out"/cpack/*.deb "$out"/
rm -rf "$out/cpack"
ls "$out"/*.deb
