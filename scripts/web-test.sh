#!/usr/bin/env bash
# Builds the web page and the command, and checks the page in headless
# Chromium against the command line (web/test/). Needs emscripten, Chromium,
# Node.js with npm, dosfstools and mtools (scripts/install-deps.sh); the npm
# packages come from web/test/package-lock.json. No browser is downloaded:
# the tests drive the system's /usr/bin/chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
host_build=${SFX_HOST_BUILD:-build}
site=${1:-build-web/site}
if [ ! -f "$host_build/CMakeCache.txt" ]; then
  cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$host_build" -j "$(nproc)" --target sfxdisk >/dev/null
SFX_HOST_BUILD=$host_build bash scripts/web.sh "$site"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd web/test && npm ci --no-audit --no-fund --loglevel=error)
SFX_SITE="$(realpath "$site")" SFX_TOOL="$(realpath "$host_build/sfxdisk")" \
  node --test --test-reporter=spec web/test/page.test.mjs
