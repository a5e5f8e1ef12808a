#!/usr/bin/env bash
# The diskette corpus of the benchmarks: raw images (.img: sector dumps in
# cylinder/head/sector order) made from files of Debian packages only.
#
#   bash bench/make-corpus.sh DIR     (about 7 s, 16 MB)
#
# - 11 images: FAT12 file systems of 360K, 720K, 1.2M, 1.44M and 2.88M filled
#   with text, manual pages, executables and compressed files, half-full and
#   empty ones, free space left as format filler (F6h, once 00h), and one
#   bootable non-FAT image (the GRUB rescue floppy padded to 1.44M). The names
#   are those bench/benchmark.sh and the classic figures in it expect.
# - Installs what it needs with apt-get if missing (root, or sudo):
#   dosfstools, mtools, grub-rescue-pc and the packages whose files it takes.
# - Deterministic: fixed package file lists sorted by name (LC_ALL=C), fixed
#   volume ids and labels (mkfs.fat --invariant -i), file times taken from the
#   packages' own file times, every other time fixed by SOURCE_DATE_EPOCH, TZ=UTC.
#   The same package versions give byte-identical images (DIR/VERSIONS.txt
#   lists them, DIR/SHA256SUMS the image hashes, DIR/MANIFEST.txt every file).
# - Idempotent: every run rebuilds all images in DIR from scratch, replacing
#   only the files it owns (*.img, MANIFEST.txt, SHA256SUMS, VERSIONS.txt).
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
    echo "usage: bash bench/make-corpus.sh DIR" >&2
    exit 2
fi
OUT=$1

export LC_ALL=C
export TZ=UTC
export SOURCE_DATE_EPOCH=1686355200 # 2023-06-10 00:00:00 UTC, for every "now" mtools uses
# no user mtools settings: drop MTOOLS_* from the environment, set our own
while IFS= read -r v; do unset "$v"; done < <(compgen -e | grep -E '^MTOOLS' || true)
export MTOOLS_SKIP_CHECK=1
export MTOOLS_NO_VFAT=1 # plain 8.3 directory entries, no long names

# Packages: the tools, plus the packages whose files fill the images.
TOOL_PKGS=(dosfstools mtools grub-rescue-pc gzip coreutils)
CONTENT_PKGS=(base-files coreutils bash grep sed tar gzip findutils diffutils mtools dosfstools grub-rescue-pc)

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

ensure_packages() {
    local missing=() p sudo=()
    for p in "${TOOL_PKGS[@]}" "${CONTENT_PKGS[@]}"; do
        is_installed "$p" || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    # de-duplicate
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    echo "make-corpus: installing ${missing[*]}" >&2
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2; then
        "${sudo[@]}" apt-get update >&2
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2
    fi
}

ensure_packages

mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK=$(mktemp -d -t make-corpus.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK # keeps a user's ~/.mtoolsrc out

# ---------------------------------------------------------------------------
# File pools. Each pool is a directory of staged files with 8.3 names and a
# list "dosname<TAB>bytes<TAB>source" in source-path order.
#   TEXT: plain text: /usr/share/common-licenses, /usr/share/doc (not .gz),
#         and the GNU info manuals decompressed
#   MAN:  manual pages (section 1-8), decompressed troff source
#   ELF:  ELF executables and shared objects
#   GZ:   already-compressed .gz files (info manuals, changelogs, NEWS), as shipped
# ---------------------------------------------------------------------------
POOL=$WORK/pool
mkdir -p "$POOL"

declare -A TAKEN

# dos_name POOLNAME BASENAME -> sets DN to a unique 8.3 name within that pool
# (no command substitution: TAKEN must be updated in this shell)
DN=
dos_name() {
    local pool=$1 base=${2^^} name ext cand n tail
    if [[ $base == *.* ]]; then
        name=${base%.*}
        ext=${base##*.}
    else
        name=$base
        ext=
    fi
    name=${name//[^A-Z0-9_-]/_}
    ext=${ext//[^A-Z0-9_-]/_}
    name=${name:0:8}
    ext=${ext:0:3}
    [[ -n $name ]] || name=FILE
    cand=$name${ext:+.$ext}
    n=0
    while [[ -n ${TAKEN[$pool/$cand]:-} ]]; do
        n=$((n + 1))
        tail="~$n"
        cand=${name:0:$((8 - ${#tail}))}$tail${ext:+.$ext}
    done
    TAKEN[$pool/$cand]=1
    DN=$cand
}

is_elf() {
    [[ $(head -c 4 "$1" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]
}

# all regular files (not symlinks) of the content packages, sorted by path
for p in "${CONTENT_PKGS[@]}"; do
    dpkg-query -L "$p"
done | sort -u | while IFS= read -r f; do
    if [[ -f $f && ! -L $f ]]; then printf '%s\n' "$f"; fi
done >"$WORK/files.txt"

stage() { # POOL SOURCE BASENAME MODE(copy|gunzip)
    local pool=$1 src=$2 base=$3 mode=$4 dn dst
    mkdir -p "$POOL/$pool"
    dos_name "$pool" "$base"
    dn=$DN
    dst=$POOL/$pool/$dn
    if [[ $mode == gunzip ]]; then
        gzip -dc "$src" >"$dst"
    else
        cat "$src" >"$dst"
    fi
    touch -r "$src" "$dst" # the package's own file time
    printf '%s\t%s\t%s\n' "$dn" "$(stat -c %s "$dst")" "$src" >>"$POOL/$pool.list"
}

: >"$POOL/TEXT.list" && : >"$POOL/MAN.list" && : >"$POOL/ELF.list" && : >"$POOL/GZ.list"
while IFS= read -r f; do
    b=${f##*/}
    case $f in
    /usr/share/common-licenses/*)
        stage TEXT "$f" "$b" copy ;;
    /usr/share/doc/*.gz)
        stage GZ "$f" "$b" copy ;;
    /usr/share/doc/*)
        stage TEXT "$f" "$b" copy ;;
    /usr/share/info/*.gz)
        stage TEXT "$f" "${b%.gz}" gunzip
        stage GZ "$f" "$b" copy ;;
    /usr/share/man/man[1-8]/*.gz)
        stage MAN "$f" "${b%.gz}" gunzip ;;
    /usr/bin/* | /usr/sbin/* | /bin/* | /sbin/* | /usr/lib/*)
        if is_elf "$f"; then stage ELF "$f" "$b" copy; fi ;;
    esac
done <"$WORK/files.txt"

# Directory on the diskette for each pool
declare -A DIRNAME=([TEXT]=DOC [MAN]=MAN [ELF]=BIN [GZ]=GZ)

# ---------------------------------------------------------------------------
# Formats: blocks(KiB) media root_entries sectors_per_cluster heads/sectors
# ---------------------------------------------------------------------------
declare -A FMT=(
    [360]="360 0xFD 112 2 2/9"
    [720]="720 0xF9 112 2 2/9"
    [1200]="1200 0xF9 224 1 2/15"
    [1440]="1440 0xF0 224 1 2/18"
    [2880]="2880 0xF0 240 2 2/36"
)

# fill_file FILE BYTES FILLER(f6|00)
fill_file() {
    if [[ $3 == f6 ]]; then
        head -c "$2" /dev/zero | tr '\000' '\366' >"$1"
    else
        head -c "$2" /dev/zero >"$1"
    fi
}

le16() { # FILE OFFSET -> unsigned little-endian 16-bit value
    od -An -tu2 --endian=little -j "$2" -N 2 "$1" | tr -d ' '
}

: >"$WORK/MANIFEST.txt"
IMAGES=() # names of the images made, in order

# make_fat NAME FORMAT FILLER SERIAL LABEL PERCENT MODE POOLS...
#   PERCENT: fill target as a percentage of the data area
#   MODE: seq (pools one after the other) or mix (round robin, one file each)
make_fat() {
    local name=$1 fmt=$2 filler=$3 serial=$4 label=$5 pct=$6 mode=$7
    shift 7
    local pools=("$@")
    local img=$WORK/$name
    local kib media root spc geom
    read -r kib media root spc geom <<<"${FMT[$fmt]}"

    fill_file "$img" $((kib * 1024)) "$filler"
    mkfs.fat -F 12 -f 2 -S 512 -R 1 -h 0 -D 0 -M "$media" -r "$root" -s "$spc" -g "$geom" \
        --invariant -i "$serial" -n "$label" "$img" "$kib" >/dev/null

    # data area size from the boot sector
    local bps cb res nfat rootent total fatsz rootsec clusters capacity target
    bps=$(le16 "$img" 11)
    spc=$(od -An -tu1 -j 13 -N 1 "$img" | tr -d ' ')
    res=$(le16 "$img" 14)
    nfat=$(od -An -tu1 -j 16 -N 1 "$img" | tr -d ' ')
    rootent=$(le16 "$img" 17)
    total=$(le16 "$img" 19)
    fatsz=$(le16 "$img" 22)
    rootsec=$(((rootent * 32 + bps - 1) / bps))
    cb=$((bps * spc))
    clusters=$(((total - res - nfat * fatsz - rootsec) / spc))
    capacity=$((clusters * cb))
    target=$((capacity * pct / 100))

    echo "== $name: ${kib}K, filler $filler, serial $serial, label $label, target ${pct}% of $capacity bytes" >>"$WORK/MANIFEST.txt"
    if ((pct == 0)); then
        echo "   (no files)" >>"$WORK/MANIFEST.txt"
        mv "$img" "$OUT/$name"
        IMAGES+=("$name")
        return 0
    fi

    # candidate order
    local -a cand=()
    local p i more
    if [[ $mode == seq ]]; then
        for p in "${pools[@]}"; do
            while IFS=$'\t' read -r dn sz src; do cand+=("$p"$'\t'"$dn"$'\t'"$sz"$'\t'"$src"); done <"$POOL/$p.list"
        done
    else
        local -A lines=()
        local -a arr
        for p in "${pools[@]}"; do lines[$p]=$(wc -l <"$POOL/$p.list"); done
        i=1
        more=1
        while ((more)); do
            more=0
            for p in "${pools[@]}"; do
                if ((i <= lines[$p])); then
                    more=1
                    IFS=$'\t' read -r -a arr <<<"$(sed -n "${i}p" "$POOL/$p.list")"
                    cand+=("$p"$'\t'"${arr[0]}"$'\t'"${arr[1]}"$'\t'"${arr[2]}")
                fi
            done
            i=$((i + 1))
        done
    fi

    # greedy: take each candidate that still fits under the target; in mix
    # mode no single file may take more than 1/8 of the data area (keeps a
    # big executable from making up most of a "mixed" image)
    local -A nent=() dirmade=()
    local used=0 c dn sz src fcl oldd newd cost added=0 addbytes=0 maxsz=$capacity
    [[ $mode == mix ]] && maxsz=$((capacity / 8))
    for c in "${cand[@]}"; do
        IFS=$'\t' read -r p dn sz src <<<"$c"
        ((sz <= maxsz)) || continue
        fcl=$(((sz + cb - 1) / cb))
        oldd=0
        [[ -n ${dirmade[$p]:-} ]] && oldd=$((((nent[$p] + 2) * 32 + cb - 1) / cb))
        newd=$((((${nent[$p]:-0} + 3) * 32 + cb - 1) / cb))
        cost=$(((fcl + newd - oldd) * cb))
        ((used + cost <= target)) || continue
        if [[ -z ${dirmade[$p]:-} ]]; then
            mmd -i "$img" "::/${DIRNAME[$p]}"
            dirmade[$p]=1
            nent[$p]=0
        fi
        mcopy -m -i "$img" "$POOL/$p/$dn" "::/${DIRNAME[$p]}/$dn"
        nent[$p]=$((nent[$p] + 1))
        used=$((used + cost))
        added=$((added + 1))
        addbytes=$((addbytes + sz))
        printf '   %-16s %9d  %s\n' "${DIRNAME[$p]}/$dn" "$sz" "$src" >>"$WORK/MANIFEST.txt"
    done
    printf '   %d files, %d bytes, %d of %d data bytes allocated (%d%%)\n' \
        "$added" "$addbytes" "$used" "$capacity" $((used * 100 / capacity)) >>"$WORK/MANIFEST.txt"

    fsck.fat -n "$img" >/dev/null || { echo "make-corpus: fsck.fat failed on $name" >&2; exit 1; }
    mv "$img" "$OUT/$name"
    IMAGES+=("$name")
}

# ---------------------------------------------------------------------------
# The GRUB rescue floppy shipped by grub-rescue-pc (a 1,296,384-byte bootable
# ISO 9660 image), padded to a full 1.44M diskette with the format filler F6h.
# ---------------------------------------------------------------------------
GRUB_IMG=$(dpkg-query -L grub-rescue-pc | grep -E '/grub-rescue-floppy\.img$' | head -n 1)
[[ -f $GRUB_IMG ]] || { echo "make-corpus: grub-rescue-floppy.img not found" >&2; exit 1; }
gsz=$(stat -c %s "$GRUB_IMG")
((gsz <= 1474560)) || { echo "make-corpus: $GRUB_IMG larger than 1.44M" >&2; exit 1; }
{
    cat "$GRUB_IMG"
    head -c $((1474560 - gsz)) /dev/zero | tr '\000' '\366'
} >"$WORK/grub-rescue-1440.img"
mv "$WORK/grub-rescue-1440.img" "$OUT/grub-rescue-1440.img"
IMAGES+=(grub-rescue-1440.img)
printf '== grub-rescue-1440.img: %s (%d bytes) + %d bytes of F6h\n' "$GRUB_IMG" "$gsz" $((1474560 - gsz)) >>"$WORK/MANIFEST.txt"

#        name                       fmt  fill serial   label        pct mode pools
make_fat fat360-text-full.img       360  f6   19A30360 TEXT360      99  seq  TEXT
make_fat fat720-man-full.img        720  f6   19A30720 MAN720       99  seq  MAN
make_fat fat720-text-half.img       720  00   29A30720 HALF720      50  mix  TEXT MAN
make_fat fat1200-elf-full.img       1200 f6   19A31200 BIN1200      99  seq  ELF
make_fat fat1440-mixed-full.img     1440 f6   19A31440 MIXED1440    99  mix  TEXT ELF GZ
make_fat fat1440-mixed-half.img     1440 f6   29A31440 HALF1440     50  mix  MAN ELF
make_fat fat1440-gz-full.img        1440 f6   39A31440 GZ1440       99  seq  GZ
make_fat fat1440-empty.img          1440 f6   49A31440 EMPTY1440    0   seq
make_fat fat2880-mixed-full.img     2880 f6   19A32880 MIXED2880    99  mix  TEXT MAN ELF GZ
make_fat fat2880-mixed-half.img     2880 f6   29A32880 HALF2880     50  mix  GZ TEXT ELF

mv "$WORK/MANIFEST.txt" "$OUT/MANIFEST.txt"
for p in "${CONTENT_PKGS[@]}"; do
    dpkg-query -W -f='${Package} ${Version}\n' "$p"
done | sort -u >"$OUT/VERSIONS.txt"
mapfile -t SORTED < <(printf '%s\n' "${IMAGES[@]}" | sort)
(cd "$OUT" && sha256sum -- "${SORTED[@]}" >SHA256SUMS)

for n in "${IMAGES[@]}"; do
    printf '%10d  %s\n' "$(stat -c %s "$OUT/$n")" "$n"
done
echo "make-corpus: ${#IMAGES[@]} images in $OUT"
