#!/usr/bin/env bash
# Packing and unpacking figures on the diskette corpus:
#   - track block bytes per image (the sum of stored block lengths) against
#     the figures of a classic LZHUF coder;
#   - pack time per image side by side with xz -9;
#   - instructions of `sfxdisk extract` (whole process, callgrind) on
#     fat1440-mixed-full packed without a password.
# Usage: bench/benchmark.sh [CORPUS_DIR]   (built with scripts/build.sh first)
# Without CORPUS_DIR the corpus is build/corpus, made by bench/make-corpus.sh
# when it is not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-build/corpus}
if [ ! -f "$corpus/fat1440-mixed-full.img" ]; then
  mkdir -p "$corpus"
  bash bench/make-corpus.sh "$corpus" >/dev/null
fi
tool=build/sfxdisk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A classic=(
  [fat360-text-full]=147097 [fat720-man-full]=294224 [fat720-text-half]=166686 [fat1200-elf-full]=569238
  [fat1440-mixed-full]=798745 [fat1440-mixed-half]=359598 [fat1440-gz-full]=1453810 [fat1440-empty]=37013
  [grub-rescue-1440]=919181 [fat2880-mixed-full]=1551733 [fat2880-mixed-half]=892523)

seconds() { local s=$EPOCHREALTIME; "$@" >/dev/null 2>&1; awk -v a="$s" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

printf '%-20s %10s %10s %7s %9s %9s %9s\n' image blocks classic ratio pack_s xz9_s exe_bytes
total=0; total_classic=0; over=0; slower=0
for name in fat360-text-full fat720-man-full fat720-text-half fat1200-elf-full fat1440-mixed-full \
            fat1440-mixed-half fat1440-gz-full fat1440-empty grub-rescue-1440 fat2880-mixed-full fat2880-mixed-half; do
  img="$corpus/$name.img"
  pack_s=$(seconds "$tool" pack "$img" -o "$work/$name.exe" --force --date "2000-01-01 00:00:00")
  xz_s=$(seconds xz -9 -k -c "$img")
  blocks=$("$tool" info -v --json "$work/$name.exe" | awk -F': ' '/"block_bytes"/ { gsub(/[ ,]/, "", $2); s += $2 } END { print s + 0 }')
  total=$((total + blocks)); total_classic=$((total_classic + classic[$name]))
  [ "$blocks" -le "${classic[$name]}" ] || over=$((over + 1))
  awk -v p="$pack_s" -v x="$xz_s" 'BEGIN { exit !(p <= x) }' || slower=$((slower + 1))
  printf '%-20s %10d %10d %7.3f %9.3f %9.3f %9d\n' "$name" "$blocks" "${classic[$name]}" \
    "$(ratio "$blocks" "${classic[$name]}")" "$pack_s" "$xz_s" "$(stat -c %s "$work/$name.exe")"
done
printf '%-20s %10d %10d %7.3f\n' total "$total" "$total_classic" "$(ratio "$total" "$total_classic")"
echo "images above their classic figure: $over; images packed slower than xz -9: $slower"

if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    "$tool" extract "$work/fat1440-mixed-full.exe" -o "$work/back.img" --force >/dev/null 2>"$work/cg.txt"
  cmp "$work/back.img" "$corpus/fat1440-mixed-full.img"
  echo "extract fat1440-mixed-full: $(grep -o 'refs: *[0-9,]*' "$work/cg.txt" | tr -d ' ,' | cut -d: -f2) instructions (whole process)"
fi
