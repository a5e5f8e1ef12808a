#!/usr/bin/env bash
# Makes the 1.44M FAT diskette images of the DOS copy benchmark in OUTDIR,
# from the files of Debian packages that every Debian 12 system has (and
# dosfstools and mtools, which make the images):
#   fat1440-mixed.img  text, programs and gzip files in turn, 97% full
#   fat1440-gz.img     gzip files only, 97% full (tracks that barely compress)
# Free sectors hold F6h, as a fresh format leaves them. Deterministic: the
# same package versions give the same bytes.
# Usage: bench/make-fat1440-images.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
export LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=1686355200 MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # keeps a user's ~/.mtoolsrc out

packages=(base-files coreutils bash grep sed tar gzip findutils diffutils dosfstools mtools)
mkdir -p "$work/text"
text=() programs=() gzipped=()
while IFS= read -r f; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  case $f in
    /usr/share/common-licenses/*) text+=("$f") ;;
    /usr/share/info/*.gz)
      plain="$work/text/$(basename "$f" .gz)"
      gzip -dc "$f" >"$plain"
      touch -r "$f" "$plain"
      text+=("$plain")
      gzipped+=("$f") ;;
    /usr/share/doc/*.gz) gzipped+=("$f") ;;
    /usr/share/doc/*) text+=("$f") ;;
    /usr/bin/* | /usr/sbin/* | /bin/* | /sbin/* | /usr/lib/*)
      [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && programs+=("$f") ;;
  esac
done < <(dpkg-query -L "${packages[@]}" | sort -u)

capacity=$(((2880 - 1 - 2 * 9 - 14) * 512))  # data area of a 1.44M FAT12 diskette
target=$((capacity * 97 / 100))
largest=$((capacity / 8))  # no one file makes up most of an image

declare -A entries
used=0
img=

# Copies FILE into folder DIR of the image under a numbered 8.3 name when it
# still fits under the target (its clusters and any growth of the folder).
add_file() {
  local dir=$1 file=$2 size n cost
  size=$(stat -c %s "$file")
  [ "$size" -le "$largest" ] || return 0
  n=${entries[$dir]:-0}
  cost=$(((size + 511) / 512 + (n + 3 + 15) / 16 - (n == 0 ? 0 : (n + 2 + 15) / 16)))
  [ $((used + cost * 512)) -le "$target" ] || return 0
  [ "$n" -gt 0 ] || mmd -i "$img" "::/$dir"
  mcopy -m -i "$img" "$file" "$(printf '::/%s/F%04d.%s' "$dir" "$n" "${dir:0:3}")"
  entries[$dir]=$((n + 1))
  used=$((used + cost * 512))
}

# new_image NAME SERIAL LABEL
new_image() {
  img="$work/$1"
  head -c 1474560 /dev/zero | tr '\000' '\366' >"$img"
  mkfs.fat -F 12 -S 512 -R 1 -f 2 -M 0xF0 -r 224 -s 1 -g 2/18 -h 0 -D 0 --invariant -i "$2" -n "$3" \
    "$img" 1440 >/dev/null
  entries=()
  used=0
}

new_image fat1440-mixed.img 1440AB01 MIXED
for ((i = 0; i < ${#programs[@]} || i < ${#text[@]} || i < ${#gzipped[@]}; ++i)); do
  [ "$i" -ge ${#text[@]} ] || add_file DOC "${text[i]}"
  [ "$i" -ge ${#programs[@]} ] || add_file BIN "${programs[i]}"
  [ "$i" -ge ${#gzipped[@]} ] || add_file GZ "${gzipped[i]}"
done
mv "$img" "$out/"

new_image fat1440-gz.img 1440AB02 GZIP
for f in "${gzipped[@]}"; do add_file GZ "$f"; done
mv "$img" "$out/"

for name in fat1440-mixed.img fat1440-gz.img; do
  fsck.fat -n "$out/$name" >/dev/null
  echo "$out/$name"
done
