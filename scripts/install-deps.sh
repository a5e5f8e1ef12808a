#!/usr/bin/env bash
# Installs the Debian packages that building and testing sfxdisk need.
set -euo pipefail
packages=(cmake make g++ binutils pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          libunicorn-dev dosfstools mtools xz-utils dosbox help2man man-db bash-completion
          dpkg-dev lintian
          libdsk4-dev libdsk-utils mame-tools
          librsvg2-bin emscripten node-acorn chromium
          libarchive-dev librhash-dev python3 7zip jlha-utils xorriso parallel)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The web page's tests run on Node.js with npm; Debian's npm only where no
# Node.js is installed already (its packages would replace a newer one).
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
