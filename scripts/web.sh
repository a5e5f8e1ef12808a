#!/usr/bin/env bash
# Builds the web page into a folder (default build-web/site): the WebAssembly
# module made by emscripten from the host tools' code, and the page's own
# files. The built-in DOS program comes from a host build (build/, or the
# folder in SFX_HOST_BUILD), which only that program's targets are built in.
set -euo pipefail
cd "$(dirname "$0")/.."
site=${1:-build-web/site}
host_build=${SFX_HOST_BUILD:-build}
wasm_build=${SFX_WASM_BUILD:-build-web/wasm}
# Debian's emscripten runs on the machine's Node.js, which must see Debian's modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

if [ ! -f "$host_build/CMakeCache.txt" ]; then
  cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$host_build" -j "$(nproc)" --target sfx_dos_program >/dev/null

version=$(sed -n 's/^project(sfxdisk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
emcmake cmake -S web -B "$wasm_build" -DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_VERSION_TEXT="$version" \
  -DSFX_DOS_PROGRAM_CPP="$PWD/$host_build/realmode/dos_program.cpp" >/dev/null
cmake --build "$wasm_build" -j "$(nproc)"

mkdir -p "$site"
cp "$wasm_build/sfxdisk.js" "$wasm_build/sfxdisk.wasm" web/index.html web/page.js web/worker.js web/sw.js web/style.css "$site/"

echo "The page is in $site:"
for f in sfxdisk.wasm sfxdisk.js; do
  printf '  %-13s %8d bytes, %8d gzip-compressed\n' "$f" "$(stat -c %s "$site/$f")" "$(gzip -9c "$site/$f" | wc -c)"
done
echo "Open it with:  python3 -m http.server --bind 127.0.0.1 -d $site 8000"
echo "          then http://127.0.0.1:8000/"
