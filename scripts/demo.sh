#!/usr/bin/env bash
# The main job on a built-in example: makes a 1.44M FAT diskette image from
# the project's own text files, packs it into a self-extracting DOS program,
# shows what the program holds and the files on its diskette, runs the
# program on the emulated PC (Enter at the insert prompt, N for no further
# copy) and compares the diskette it wrote with the example image; then also
# extracts the image and the files directly and compares those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/example.img"
mkfs.fat -C -F 12 --invariant -i 5F0D15C0 -n SFXDEMO "$image" 1440 >/dev/null
MTOOLS_NO_VFAT=1 mcopy -i "$image" README.md ::/README.TXT
MTOOLS_NO_VFAT=1 mcopy -i "$image" CMakeLists.txt ::/CMAKE.TXT
build/sfxdisk pack "$image" -o "$work/EXAMPLE.EXE" --date "2026-12-12 12:00:00" \
  --description "sfxdisk example diskette" --description "1.44M FAT12 with the project's README"
build/sfxdisk info "$work/EXAMPLE.EXE"
build/sfxdisk list "$work/EXAMPLE.EXE"
tool=$PWD/build/sfxdisk
(cd "$work" && printf '\nN' | "$tool" run EXAMPLE.EXE)
echo
cmp "$image" "$work/EXAMPLE-1.img"
echo "The diskette written by the DOS program equals the example image."
build/sfxdisk extract "$work/EXAMPLE.EXE" -o "$work/back.img"
cmp "$image" "$work/back.img"
echo "The extracted image equals the example image too."
build/sfxdisk extract "$work/EXAMPLE.EXE" --files "$work/files"
cmp README.md "$work/files/README.TXT"
echo "The files copied out of it equal the project's own."
