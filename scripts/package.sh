#!/usr/bin/env bash
# Builds the Debian package of sfxdisk into the build folder given (default
# build/) and checks it with lintian, which must find no error.
# Usage: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/CMakeCache.txt" ] || bash scripts/build.sh "$dir"
cmake --build "$dir" -j "$(nproc)" --target sfxdisk man_page deb_changelog
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls -t "$dir"/sfxdisk_*.deb | head -1)
echo "Package: $deb"
# Errors fail the check; warnings and notes are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
# The packaged command runs and its manual page reads, from the unpacked files.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/sfxdisk" --version
zcat "$unpacked/usr/share/man/man1/sfxdisk.1.gz" | grep -q '^\.SS extract'
echo "lintian: no errors. Install it with: sudo apt install ./$deb"
