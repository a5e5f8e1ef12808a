#!/usr/bin/env bash
# How long the DOS program works per track on a 386-class machine: each image
# is packed and one whole copy is run under DOSBox at cycles=fixed 3000 and at
# cycles=fixed 10000, with the test helper (realmode/README.md) playing the
# 1.44M or 2.88M drive A:. The BIOS tick count is read right before and after
# the program; the diskette written must equal the image. Printed: the ticks
# (18.2 a second) and emulated seconds in all, seconds per stored track, and
# that figure in revolutions of a diskette drive (0.2 s at 300 rpm):
# formatting and writing a track takes about two, and DOS waits for the drive
# and for the program in turn. Not part of the tests: a run takes about as
# long in real time as it emulates, half a minute per image and setting.
#
# Usage: bench/dos_copy_benchmark.sh [IMAGE.img...]   (built with scripts/build.sh first)
# Without images it times those of bench/make-fat1440-images.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SFX_BUILD_DIR:-build}
tool=$PWD/$build/sfxdisk
helper=$PWD/$build/realmode/TESTHLP.COM
for f in "$tool" "$helper"; do
  [ -f "$f" ] || { echo "dos_copy_benchmark: $f is missing; build first (bash scripts/build.sh $build)" >&2; exit 1; }
done
command -v dosbox >/dev/null || { echo "dos_copy_benchmark: dosbox is not installed" >&2; exit 1; }
for img in "$@"; do
  [ -f "$img" ] || { echo "dos_copy_benchmark: $img: no such file" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
  bash bench/make-fat1440-images.sh "$work/images" >/dev/null
  set -- "$work/images"/*.img
fi

TICKS_PER_SECOND=18.20648  # 1,193,182 Hz / 65,536
TICKS_PER_DAY=1573040      # the count starts again at midnight

json_field() { awk -F': ' -v key="\"$1\"" '$1 ~ key { gsub(/[ ,]/, "", $2); print $2; exit }' "$2"; }

# run_copy DIR CYCLES DEVICE_TYPE: one copy of DIR/c/IMAGE.EXE onto a blank
# DIR/a.img; prints the ticks it took.
run_copy() {
  local dir=$1 cycles=$2 device=$3 kib t0 t1
  rm -f "$dir"/c/*.TXT "$dir/a.img"
  cp "$helper" "$dir/c/TESTHLP.COM"
  kib=$(($(stat -c %s "$dir/source.img") / 1024))
  # Formatting fills every sector with F6h: tracks past the stored cylinders keep that.
  head -c $((kib * 1024)) /dev/zero | tr '\000' '\366' >"$dir/a.img"
  mkfs.fat "$dir/a.img" "$kib" >/dev/null
  cat >"$dir/dosbox.conf" <<EOF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed $cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c $dir/c
imgmount a $dir/a.img -t floppy
c:
TESTHLP dev=$device keys=^MN
TESTHLP ticks > T0.TXT
IMAGE.EXE > OUT.TXT
TESTHLP ticks > T1.TXT
IF ERRORLEVEL 1 ECHO failed > FAILED.TXT
exit
EOF
  (cd "$dir" && HOME=$dir SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -s KILL 1200 dosbox -conf dosbox.conf >dosbox.log 2>&1) ||
    { echo "dos_copy_benchmark: DOSBox did not end by itself" >&2; return 1; }
  if [ -s "$dir/c/FAILED.TXT" ] || ! cmp -s "$dir/a.img" "$dir/source.img"; then
    echo "dos_copy_benchmark: the copy at cycles=$cycles failed or differs from the image; program output:" >&2
    cat "$dir/c/OUT.TXT" >&2
    return 1
  fi
  t0=$(tr -d '\r' <"$dir/c/T0.TXT")
  t1=$(tr -d '\r' <"$dir/c/T1.TXT")
  echo $(((t1 - t0 + TICKS_PER_DAY) % TICKS_PER_DAY))
}

printf '%-22s %6s %7s %6s %11s %12s %11s\n' image tracks cycles ticks emulated_s s_per_track revolutions
for img in "$@"; do
  name=$(basename "$img" .img)
  dir="$work/runs/$name"
  mkdir -p "$dir/c"
  cp "$img" "$dir/source.img"
  "$tool" pack "$dir/source.img" -o "$dir/c/IMAGE.EXE" --date "2000-01-01 00:00:00" >/dev/null
  "$tool" info --json "$dir/c/IMAGE.EXE" >"$dir/info.json"
  case $(json_field drive_type "$dir/info.json") in
    4) device=7 ;;
    6) device=9 ;;
    *) echo "dos_copy_benchmark: $img: the test helper plays only 1.44M and 2.88M drives" >&2; exit 1 ;;
  esac
  tracks=$(($(json_field stored_cylinders "$dir/info.json") * $(json_field heads "$dir/info.json")))
  for cycles in 3000 10000; do
    ticks=$(run_copy "$dir" "$cycles" "$device")
    awk -v n="$name" -v t="$tracks" -v c="$cycles" -v k="$ticks" -v r="$TICKS_PER_SECOND" 'BEGIN {
      s = k / r; printf "%-22s %6d %7d %6d %11.2f %12.4f %11.3f\n", n, t, c, k, s, s / t, s / t / 0.2 }'
  done
done
