#!/usr/bin/env bash
# Scan throughput on the generated collection (bench/make-collection.sh),
# side by side in one run with `file -b` (libmagic) over the same files:
# files and MB per second, with one worker and with every core, and the peak
# resident size of each run.
# Usage: bench/scan_benchmark.sh [COLLECTION_DIR]   (built with scripts/build.sh first)
# Without COLLECTION_DIR the collection is build/collection, made when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/collection}
tool=${SFXDISK:-build/sfxdisk}
if [ ! -f "$dir/expected.tsv" ]; then
  SFXDISK=$tool bash bench/make-collection.sh "$dir" >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=$(find "$dir" -type f ! -name expected.tsv ! -name password.txt | wc -l)
bytes=$(find "$dir" -type f ! -name expected.tsv ! -name password.txt -printf '%s\n' | awk '{ s += $1 } END { print s }')
cores=$(nproc)
# Warm the page cache so that every run reads from memory alike.
find "$dir" -type f -print0 | xargs -0 cat >/dev/null

# Runs "$@" under /usr/bin/time; prints seconds and peak resident KiB.
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || true
  tail -1 "$work/time"  # after the line time adds for a nonzero status
}
row() {  # name seconds peak_kib
  awk -v n="$1" -v s="$2" -v k="$3" -v f="$files" -v b="$bytes" 'BEGIN {
    if (s < 0.001) s = 0.001
    printf "%-28s %8.2f s %10.0f files/s %8.1f MB/s %8.1f MB peak\n", n, s, f / s, b / s / 1e6, k / 1024 }'
}

echo "collection: $dir, $files files, $(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB"
read -r s k < <(measure bash -c "find '$dir' -type f ! -name expected.tsv ! -name password.txt -print0 | xargs -0 file -b")
row "file -b (one process chain)" "$s" "$k"; file_s=$s
read -r s k < <(measure bash -c "find '$dir' -type f ! -name expected.tsv ! -name password.txt -print0 | xargs -0 -P $cores -n 500 file -b")
row "file -b (xargs -P $cores)" "$s" "$k"
read -r s k < <(measure "$tool" scan -j 1 --json --passwords "$dir/password.txt" "$dir")
row "sfxdisk scan -j 1" "$s" "$k"; scan1_s=$s
read -r s k < <(measure "$tool" scan -j "$cores" --json --passwords "$dir/password.txt" "$dir")
row "sfxdisk scan -j $cores" "$s" "$k"
awk -v a="$file_s" -v b="$scan1_s" 'BEGIN { printf "scan -j 1 identifies and checks at %.2f x the files per second of file -b (target: at least 3)\n", a / b }'
echo "scan reads inside archives as well and checks every packed file it finds; file -b names each file's type only."
