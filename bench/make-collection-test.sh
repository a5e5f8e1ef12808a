#!/usr/bin/env bash
# Makes a small collection with bench/make-collection.sh and checks that its
# expected.tsv tells the truth: every packed file it names is there (loose or
# in its archive), passes or fails `sfxdisk test` as its status says, and its
# image has the hashes given. With DIR, checks that collection instead.
#   SFXDISK=build/sfxdisk bash bench/make-collection-test.sh [DIR]
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
SFXDISK=${SFXDISK:-$HERE/build/sfxdisk}
export SFXDISK
DIR=$(mktemp -d -t collection-test.XXXXXX)
trap 'rm -rf "$DIR"' EXIT
fail() {
  echo "make-collection-test: $*" >&2
  exit 1
}

if [[ $# -ge 1 ]]; then
  C=$(cd "$1" && pwd)
  small=0
else
  bash "$HERE/bench/make-collection.sh" "$DIR/c" --small >/dev/null
  C=$DIR/c
  small=1
fi
[[ -f $C/expected.tsv ]] || fail "no expected.tsv"
others=$(find "$C/debian" -type f | wc -l)
[[ $small -eq 0 || $others -eq 500 ]] || fail "$others package files, not 500"
for a in disks.zip disks.lzh disks.7z disks.iso outer.zip bomb.zip cut.zip; do
  [[ -f $C/archives/$a ]] || fail "archives/$a is missing"
done

declare -A seen_status
while IFS=$'\t' read -r path status sha1 md5 crc made; do
  [[ $path == \#* ]] && continue
  seen_status[$status]=1
  [[ -n $made ]] || fail "$path: no description of how it was made"
  # The packed file itself: loose, or taken out of its archive.
  file=$DIR/member
  rm -f "$file"
  case $path in
    *!*!*)
      IFS='!' read -r archive inner member <<<"$path"
      python3 -c 'import io, sys, zipfile
outer = zipfile.ZipFile(sys.argv[1])
inner = zipfile.ZipFile(io.BytesIO(outer.read(sys.argv[2])))
open(sys.argv[4], "wb").write(inner.read(sys.argv[3]))' "$C/$archive" "$inner" "$member" "$file" ||
        fail "$path is not in its archives" ;;
    *!*)
      archive=${path%%!*} member=${path#*!}
      bsdtar -xOf "$C/$archive" "$member" >"$file" 2>/dev/null && [[ -s $file ]] || fail "$path is not in $archive" ;;
    *) cp "$C/$path" "$file" 2>/dev/null || fail "$path is missing" ;;
  esac
  pw=()
  [[ $status == protected ]] && pw=(--password-file "$C/password.txt")
  if "$SFXDISK" test -q "$file" "${pw[@]}" 2>/dev/null; then tested=good; else tested=bad; fi
  case $status in
    ok | protected) [[ $tested == good ]] || fail "$path: expected $status, but test fails it" ;;
    damaged) [[ $tested == bad ]] || fail "$path: expected damaged, but test passes it"; continue ;;
    *) fail "$path: unknown status $status" ;;
  esac
  if [[ $status == protected ]] && setsid -w "$SFXDISK" test -q "$file" 2>/dev/null </dev/null; then
    fail "$path: a protected file passes without its password"
  fi
  rm -f "$DIR/image.img"
  "$SFXDISK" extract -q "$file" -o "$DIR/image.img" "${pw[@]}"
  [[ $(sha1sum <"$DIR/image.img" | cut -d' ' -f1) == "$sha1" ]] || fail "$path: SHA-1 differs"
  [[ $(md5sum <"$DIR/image.img" | cut -d' ' -f1) == "$md5" ]] || fail "$path: MD5 differs"
  got_crc=$(python3 -c 'import sys, zlib; print(format(zlib.crc32(open(sys.argv[1], "rb").read()), "08x"))' "$DIR/image.img")
  [[ $got_crc == "$crc" ]] || fail "$path: CRC-32 differs"
done <"$C/expected.tsv"
for s in ok protected damaged; do
  [[ -n ${seen_status[$s]:-} ]] || fail "no packed file is $s"
done
lines=$(grep -vc '^#' "$C/expected.tsv")
[[ $small -eq 0 || $lines -eq 40 ]] || fail "$lines packed files listed, not 40"
echo "make-collection-test: expected.tsv agrees with sfxdisk on every packed file"
