#!/usr/bin/env bash
# Makes a small seed corpus for every fuzzer, one folder each, from this
# project's own tools: FAT diskettes made by mkfs.fat and mtools, packed by
# `sfxdisk pack`, played by `sfxdisk run` (its ImageDisk output), written as
# TeleDisk and CopyQM files by libdsk's dsktrans, and track blocks from the
# packer's encoders. Needs a g++ build (default build/), dosfstools, mtools
# and libdsk-utils (scripts/install-deps.sh). Deterministic; replaces only
# the eight folders it makes in OUTDIR.
#   bash fuzz/make-seed-corpus.sh OUTDIR [BUILD_DIR]
#
#   OUTDIR/track_decoding  a track size selector and an LZ or run-length block
#   OUTDIR/packed_file     packed files, plain and with a password and a description
#   OUTDIR/fat_listing     FAT12 diskette images with files and a folder
#   OUTDIR/imd_file        ImageDisk files of the diskettes `run` wrote
#   OUTDIR/hfe_file        an HFE file of a diskette `run` wrote
#   OUTDIR/teledisk_file   TeleDisk files of FAT diskettes
#   OUTDIR/copyqm_file     CopyQM files of FAT diskettes
#   OUTDIR/round_trip      a layout (size, interleave, skew, sector base, password and filler) and image bytes
#   OUTDIR/run_program     a key count, the keys, and a payload
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bash fuzz/make-seed-corpus.sh OUTDIR [BUILD_DIR]" >&2
  exit 2
fi
build=$(cd "${2:-build}" 2>/dev/null && pwd) || { echo "make-seed-corpus.sh: no build folder ${2:-build}" >&2; exit 1; }
tool=$build/sfxdisk blocks=$build/fuzz/sfx_track_blocks program=$build/realmode/SFXDISK.EXE
for f in "$tool" "$blocks" "$program"; do
  [ -f "$f" ] || { echo "make-seed-corpus.sh: $f is missing (build with g++ first: bash scripts/build.sh)" >&2; exit 1; }
done
for t in mkfs.fat mcopy mmd dsktrans; do
  command -v "$t" >/dev/null || { echo "make-seed-corpus.sh: $t is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$1"
out=$(cd "$1" && pwd)
export LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=1686355200 MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # keeps a user's ~/.mtoolsrc out

# FAT12 diskettes: a 160K one with a few files, and a 360K one with a folder
# and text, a program and compressed data.
fat() {  # IMAGE KILOBYTES VOLUME_ID
  mkfs.fat -C -F 12 --invariant -i "$3" -n SEED "$1" "$2" >/dev/null
  touch -d @"$SOURCE_DATE_EPOCH" "$work/files"/*
  mcopy -m -i "$1" "$work/files/README.TXT" "$work/files/LICENSE.TXT" ::/
}
mkdir -p "$work/files"
printf 'A seed diskette for the fuzzers.\r\n' >"$work/files/README.TXT"
head -c 6000 /usr/share/common-licenses/GPL-2 >"$work/files/LICENSE.TXT"
head -c 20000 /bin/true >"$work/files/TRUE.BIN"
head -c 9000 /usr/share/common-licenses/GPL-3 | gzip -9n >"$work/files/GPL3.GZ"
fat "$work/fat160.img" 160 5EED0160
fat "$work/fat360.img" 360 5EED0360
mmd -i "$work/fat360.img" ::/DATA
mcopy -m -i "$work/fat360.img" "$work/files/TRUE.BIN" "$work/files/GPL3.GZ" ::/DATA

for fuzzer in track_decoding packed_file fat_listing imd_file hfe_file teledisk_file copyqm_file round_trip run_program; do
  rm -rf "${out:?}/$fuzzer"
  mkdir "$out/$fuzzer"
done
cp "$work/fat160.img" "$work/fat360.img" "$out/fat_listing/"
# dsktrans stamps a CopyQM file with the time it writes it: the stamp is
# zeroed, and the header's check byte made to match again.
unstamp_copyqm() {  # FILE
  local sum=0 b
  for b in $(od -An -tu1 -j $((0x6B)) -N 4 "$1") $(od -An -tu1 -j $((0x84)) -N 1 "$1"); do sum=$((sum + b)); done
  printf '\0\0\0\0' | dd of="$1" bs=1 seek=$((0x6B)) conv=notrunc status=none
  printf "\\x$(printf %02x $((sum % 256)))" | dd of="$1" bs=1 seek=$((0x84)) conv=notrunc status=none
}
for size in 160 360; do
  dsktrans -itype raw -otype tele "$work/fat$size.img" "$out/teledisk_file/fat$size.td0" >/dev/null 2>&1
  dsktrans -itype raw -otype copyqm "$work/fat$size.img" "$out/copyqm_file/fat$size.cqm" >/dev/null 2>&1
  unstamp_copyqm "$out/copyqm_file/fat$size.cqm"
done

"$blocks" "$work/fat360.img" "$out/track_decoding"

printf 'Seed1234\n' >"$work/password.txt"
date=(--date '2000-01-01 00:00:00')
"$tool" pack -q "$work/fat360.img" -o "$out/packed_file/plain.exe" "${date[@]}"
"$tool" pack -q "$work/fat360.img" -o "$out/packed_file/protected.exe" "${date[@]}" \
  --password-file "$work/password.txt" --description 'Seed diskette' --description 'for the fuzzers'

# The payload is what follows the built-in program; the keys answer its
# prompts: the password, Enter at the insert prompt, N for no other copy.
stub_bytes=$(stat -c %s "$program")
seed_run() {  # NAME KEYS
  cmp -s -n "$stub_bytes" "$program" "$out/packed_file/$1.exe" ||
    { echo "make-seed-corpus.sh: $1.exe does not start with $program" >&2; exit 1; }
  { printf "\\x$(printf %02x "${#2}")%s" "$2"; tail -c +$((stub_bytes + 1)) "$out/packed_file/$1.exe"; } \
    >"$out/run_program/$1"
}
seed_run plain $'\nN'
seed_run protected $'Seed1234\n\nN'

printf '\nN' | "$tool" run -q "$out/packed_file/plain.exe" --output "$work/plain-{n}.IMD" >/dev/null
printf 'Seed1234\n\nN' | "$tool" run -q "$out/packed_file/protected.exe" --output "$work/protected-{n}.IMD" >/dev/null
cp "$work/plain-1.IMD" "$out/imd_file/plain.imd"
cp "$work/protected-1.IMD" "$out/imd_file/protected.imd"
printf '\nN' | "$tool" run -q "$out/packed_file/plain.exe" --output "$work/plain-{n}.hfe" >/dev/null
cp "$work/plain-1.hfe" "$out/hfe_file/plain.hfe"

# Layout bytes, then image bytes that fill the diskette over and over.
{ printf '\x00\x01\x09\x01\x00'; head -c 4096 "$work/fat360.img"; } >"$out/round_trip/fat-start"
{ printf '\x02\x03\x00\x81\x0b'; cat "$work/files/README.TXT"; } >"$out/round_trip/text-password-filler"
{ printf '\x01\x01\x05\x00\x00'; head -c 3000 "$work/files/TRUE.BIN"; } >"$out/round_trip/program"

for fuzzer in track_decoding packed_file fat_listing imd_file hfe_file teledisk_file copyqm_file round_trip run_program; do
  echo "$out/$fuzzer: $(ls "$out/$fuzzer" | wc -l) inputs, $(du -sk "$out/$fuzzer" | cut -f1) KB"
done
