#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain
# build, once more (all but the DOSBox runs) under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
bash scripts/build.sh build-sanitize -DSFX_SANITIZE=ON -DSFX_BENCHMARKS=OFF
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)" -LE dosbox)
