#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain
# build, with the web page's in headless Chromium, once more (all but the
# DOSBox runs) under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
bash scripts/package.sh build
# The web page, against the command of the same build.
bash scripts/web-test.sh
bash scripts/build.sh build-sanitize -DSFX_SANITIZE=ON -DSFX_BENCHMARKS=OFF
# The CPU emulator library's own leaks are not this project's to report.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)" -LE dosbox)
