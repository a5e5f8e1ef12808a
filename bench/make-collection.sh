#!/usr/bin/env bash
# A collection of files to scan for packed diskettes: files of Debian's own
# packages with packed .EXE files among them, loose, renamed, damaged, behind
# another program, and inside ZIP, LHA, 7z and ISO 9660 files.
#
#   bash bench/make-collection.sh DIR [--small]
#
# - DIR must be new or empty. The full collection has about 20,000 package
#   files and 300 packed files (about a minute of CPU, 430 MB); --small has 500
#   and 40 (some seconds), for tests.
# - Packed files: FAT12 diskettes of every standard size (mkfs.fat, mcopy)
#   filled with package files, packed by `sfxdisk pack` with and without a
#   password (the password is "Hunter2", in DIR/password.txt), with and
#   without a sector layout, some behind a small MZ program of their own
#   (--stub), some renamed (.BIN, .DAT, .OVL, no extension), some damaged (a
#   byte flipped in the track data, or cut off in it).
# - Archives: ZIP, LHA (jlha), 7z (7zz), an ISO 9660 image (xorriso), a ZIP
#   inside a ZIP, a ZIP bomb (one member of 1 GiB of zeros, 64 MiB with
#   --small) and a ZIP cut in half.
# - DIR/expected.tsv: one line per packed file a scan should find:
#     path  status  sha1  md5  crc32  made
#   path is relative to DIR, an archive member as ARCHIVE!MEMBER (nested:
#   outer.zip!inner.zip!MEMBER); status is ok, protected or damaged; the
#   hashes are those of the image `sfxdisk extract` writes (with the password
#   for protected ones; "-" for damaged ones); made says how the file was
#   made. Lines starting with # are comments (the cut archive is one).
# - Deterministic: files chosen from the sorted list of installed Debian
#   package files, fixed seeds, volume ids, labels and dates (TZ=UTC).
# - Uses $SFXDISK (default: build/sfxdisk of this checkout), mkfs.fat, mcopy,
#   jlha, 7zz, xorriso and python3; no network.
set -euo pipefail

usage() {
  echo "usage: bash bench/make-collection.sh DIR [--small]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 2 && -n $1 ]] || usage
OUT=$1
SMALL=0
if [[ $# -eq 2 ]]; then
  [[ $2 == --small ]] || usage
  SMALL=1
fi

HERE=$(cd "$(dirname "$0")/.." && pwd)
SFXDISK=${SFXDISK:-$HERE/build/sfxdisk}
[[ -x $SFXDISK ]] || { echo "make-collection: no sfxdisk at $SFXDISK (set SFXDISK)" >&2; exit 1; }
for tool in mkfs.fat mcopy jlha 7zz xorriso python3 dpkg-query; do
  command -v "$tool" >/dev/null || { echo "make-collection: $tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
if [[ -e $OUT ]] && [[ -n $(ls -A "$OUT") ]]; then
  echo "make-collection: $OUT is not empty; give a new or empty folder" >&2
  exit 1
fi
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

export LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=1686355200 MTOOLS_NO_VFAT=1 MTOOLS_SKIP_CHECK=1
WORK=$(mktemp -d -t make-collection.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK # keeps a user's ~/.mtoolsrc out

# The installed files of Debian's own packages, sorted: the pool everything is
# drawn from. Debian's are those whose installed version its archive's package
# lists name (a package of the same name from elsewhere is left out); without
# those lists, every installed one.
dpkg-query -W -f='${Package} ${Version}\n' | sort -u >"$WORK/installed"
shopt -s nullglob
lists=(/var/lib/apt/lists/*debian.org_debian*_Packages*)
shopt -u nullglob
if ((${#lists[@]})); then
  for list in "${lists[@]}"; do /usr/lib/apt/apt-helper cat-file "$list"; done |
    awk '/^Package: / { p = $2 } /^Version: / { print p " " $2 }' | sort -u |
    comm -12 "$WORK/installed" - | cut -d' ' -f1 >"$WORK/packages"
else
  echo "make-collection: no Debian package lists (apt-get update makes them); taking every installed package" >&2
  cut -d' ' -f1 "$WORK/installed" >"$WORK/packages"
fi
xargs dpkg-query -L <"$WORK/packages" 2>/dev/null | sort -u >"$WORK/package-files"

SFXDISK=$SFXDISK OUT=$OUT WORK=$WORK SMALL=$SMALL exec python3 - <<'PY'
import hashlib, os, random, shutil, stat, subprocess, sys, zipfile, zlib

SFX, OUT, WORK = os.environ["SFXDISK"], os.environ["OUT"], os.environ["WORK"]
SMALL = os.environ["SMALL"] == "1"
OTHER_FILES, PACKED_FILES = (500, 40) if SMALL else (20000, 300)
BOMB_BYTES = (64 if SMALL else 1024) << 20
PASSWORD = "Hunter2"
rng = random.Random(20231213)

def run(*args, cwd=None):
    got = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if got.returncode != 0:
        sys.exit(f"make-collection: {args[0]} failed: {got.stderr.strip()}")

# --- Package files: every regular file under these folders, up to 1 MiB.
ROOTS = ("/usr/share/doc/", "/usr/lib/", "/usr/bin/", "/usr/sbin/", "/usr/share/man/", "/usr/include/",
         "/usr/share/locale/", "/usr/share/perl/", "/usr/share/zoneinfo/")
pool = []
with open(os.path.join(WORK, "package-files")) as listing:
    for line in listing:
        path = line.rstrip("\n")
        if not path.startswith(ROOTS):
            continue
        try:
            st = os.lstat(path)
        except OSError:
            continue
        if stat.S_ISREG(st.st_mode) and 0 < st.st_size <= 1 << 20 and os.access(path, os.R_OK):
            pool.append((path, st.st_size))
if len(pool) < OTHER_FILES:
    sys.exit(f"make-collection: only {len(pool)} package files found")
# Evenly spread over the sorted list: every folder has its share.
chosen = [pool[i * len(pool) // OTHER_FILES] for i in range(OTHER_FILES)]
for path, _ in chosen:
    target = os.path.join(OUT, "debian", path.lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(path, target)

# --- Diskette images: FAT12 of every standard size, filled to varying levels.
SIZES = [  # name, kilobytes, heads, sectors per track
    ("160K", 160, 1, 8), ("180K", 180, 1, 9), ("320K", 320, 2, 8), ("360K", 360, 2, 9),
    ("720K", 720, 2, 9), ("1.2M", 1200, 2, 15), ("1.44M", 1440, 2, 18), ("2.88M", 2880, 2, 36)]
images = []  # (size name, path)
content = [p for p, size in pool if size <= 200 << 10]
for s, (name, kb, heads, spt) in enumerate(SIZES):
    for fill in (0, 1, 2):  # empty, a few files, nearly full
        img = os.path.join(WORK, f"disk{s}{fill}.img")
        run("mkfs.fat", "-C", "-F", "12", "--invariant", "-i", f"{s:02d}{fill:02d}2023", "-n", f"DISK{s}{fill}",
            "-g", f"{heads}/{spt}", img, str(kb))
        # Files while they fit, counted in whole 2 KB clusters, and no more
        # than the root folder holds; copied in one mcopy call.
        budget = [0, kb * 1024 // 4, kb * 1024 * 85 // 100][fill]
        most = 56 if kb <= 720 else 200
        stage = os.path.join(WORK, f"stage{s}{fill}")
        os.makedirs(stage)
        used, picked, n = 0, [], 0
        start = rng.randrange(len(content))
        while fill and n < 2000 and len(picked) < most:
            path = content[(start + n * 7919) % len(content)]
            n += 1
            size = (os.path.getsize(path) + 2047) // 2048 * 2048
            if used + size > budget:
                continue
            used += size
            ext = "".join(c for c in os.path.basename(path).rpartition(".")[2][:3].upper() if c.isalnum()) or "DAT"
            dos = os.path.join(stage, f"F{len(picked):05d}.{ext}")
            shutil.copyfile(path, dos)
            picked.append(dos)
        if picked:
            run("mcopy", "-i", img, *picked, "::/")
        images.append((name, img))

# --- Another program to put in front: a small MZ program that just ends.
def mz_program(path, message):
    # push cs; pop ds; mov dx, 10h; mov ah, 9; int 21h; mov ax, 4C00h; int 21h; the text at 10h
    body = bytes([0x0E, 0x1F, 0xBA, 0x10, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0x90, 0x90])
    body += message.encode() + b"$"
    image = body + bytes(-len(body) % 16)
    total = 32 + len(image)
    header = bytearray(32)
    header[0:2] = b"MZ"
    header[2:4] = (total % 512).to_bytes(2, "little")
    header[4:6] = ((total + 511) // 512).to_bytes(2, "little")
    header[8:10] = (2).to_bytes(2, "little")          # header paragraphs
    header[10:12] = (0x10).to_bytes(2, "little")      # minimum extra paragraphs
    header[12:14] = (0xFFFF).to_bytes(2, "little")
    header[14:16] = ((len(image) + 15) // 16).to_bytes(2, "little")  # ss
    header[16:18] = (0x100).to_bytes(2, "little")     # sp
    header[24:26] = (0x1C).to_bytes(2, "little")      # relocation table
    with open(path, "wb") as f:
        f.write(bytes(header) + image)

STUB = os.path.join(WORK, "other.exe")
mz_program(STUB, "Not the usual program.\r\n")
PASSWORD_FILE = os.path.join(OUT, "password.txt")
with open(PASSWORD_FILE, "w") as f:
    f.write(PASSWORD + "\n")

def sfxdisk(*args):
    return subprocess.run([SFX, *args], capture_output=True, text=True)

def info_payload_offset(path):
    import json
    got = sfxdisk("info", path, "--json")
    return json.loads(got.stdout)["payload_offset"]

def image_hashes(path, protected):
    img = os.path.join(WORK, "extracted.img")
    if os.path.exists(img):
        os.remove(img)
    args = ["extract", path, "-o", img, "-q"] + (["--password-file", PASSWORD_FILE] if protected else [])
    got = sfxdisk(*args)
    if got.returncode != 0:
        sys.exit(f"make-collection: extract failed on {path}: {got.stderr.strip()}")
    data = open(img, "rb").read()
    return (hashlib.sha1(data).hexdigest(), hashlib.md5(data).hexdigest(), f"{zlib.crc32(data):08x}")

# --- Packed files, and where each goes.
PLACES = ["loose", "loose", "loose", "loose", "loose", "zip", "lha", "7z", "iso", "zipzip"]
RENAMES = [".BIN", ".DAT", ".OVL", ""]
staged = {place: os.path.join(WORK, "stage-" + place) for place in PLACES}
expected = []  # (place, relative path, status, hashes, made)
for i in range(PACKED_FILES):
    size, img = images[i % len(images)]
    protected = i % 5 == 1
    layout = i % 7 == 2
    stub = i % 11 == 3
    damage = None if protected else {4: "flipped", 9: "cut"}.get(i % 13)
    renamed = RENAMES[i % 4] if i % 9 == 5 else None
    place = PLACES[(i * 3) % len(PLACES)]
    folder = f"SET{i % 6}"
    name = f"DISK{i:03d}"
    made = [size]
    args = ["pack", img, "-q", "--date", "2023-06-10 12:00:00", "--description", f"Diskette {i}"]
    if protected:
        args += ["--password-file", PASSWORD_FILE]
        made.append("password")
    if layout:
        args += ["--interleave", "3", "--skew", "2"]
        made.append("layout")
    if stub:
        args += ["--stub", STUB]
        made.append("other program")
    exe = os.path.join(WORK, "packed.exe")
    if os.path.exists(exe):
        os.remove(exe)
    got = sfxdisk(*args, "-o", exe)
    if got.returncode != 0:
        sys.exit(f"make-collection: pack failed for {name}: {got.stderr.strip()}")
    hashes = image_hashes(exe, protected)
    status = "protected" if protected else "ok"
    if damage:
        data = bytearray(open(exe, "rb").read())
        start = info_payload_offset(exe)
        payload = len(data) - start
        if damage == "flipped":
            data[len(data) - payload // 3] ^= 0x10  # in the last third: track data
        else:
            del data[start + payload * 3 // 5:]
        open(exe, "wb").write(data)
        hashes = ("-", "-", "-")
        status = "damaged"
        made.append(damage)
    final = name + (renamed if renamed is not None else ".EXE")
    if renamed is not None:
        made.append("renamed")
    target = os.path.join(staged[place], folder, final)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.move(exe, target)
    expected.append((place, f"{folder}/{final}", status, hashes, ",".join(made)))

# --- Loose files and archives.
def tree_files(root):
    for folder, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            yield os.path.relpath(os.path.join(folder, f), root)

ZIP_TIME = (2023, 6, 10, 12, 0, 0)
def write_zip(path, root, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for m in members:
            info = zipfile.ZipInfo(m, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(root, m), "rb") as f:
                z.writestr(info, f.read())

lines = []
os.makedirs(os.path.join(OUT, "packed"), exist_ok=True)
if os.path.isdir(staged["loose"]):
    shutil.copytree(staged["loose"], os.path.join(OUT, "packed"), dirs_exist_ok=True)
archives = os.path.join(OUT, "archives")
os.makedirs(archives, exist_ok=True)
archive_of = {"loose": "packed/", "zip": "archives/disks.zip!", "lha": "archives/disks.lzh!",
              "7z": "archives/disks.7z!", "iso": "archives/disks.iso!",
              "zipzip": "archives/outer.zip!inner.zip!"}
EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "1686355200"))
for place, root in staged.items():
    if place == "loose" or not os.path.isdir(root):
        continue
    # Archives keep the files' and folders' times: fixed ones keep them the same.
    for folder, _, files in os.walk(root):
        for path in [folder] + [os.path.join(folder, f) for f in files]:
            os.utime(path, (EPOCH, EPOCH))
    members = list(tree_files(root))
    if place == "zip":
        write_zip(os.path.join(archives, "disks.zip"), root, members)
    elif place == "lha":
        run("jlha", "a", os.path.join(archives, "disks.lzh"), *members, cwd=root)
    elif place == "7z":
        run("7zz", "a", "-bd", "-mtm=off", "-mtc=off", "-mta=off", os.path.join(archives, "disks.7z"), *members, cwd=root)
    elif place == "iso":
        run("xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-V", "DISKS", "-o",
            os.path.join(archives, "disks.iso"), root)
    elif place == "zipzip":
        inner = os.path.join(WORK, "inner.zip")
        write_zip(inner, root, members)
        with zipfile.ZipFile(os.path.join(archives, "outer.zip"), "w", zipfile.ZIP_STORED) as z:
            z.writestr(zipfile.ZipInfo("readme.txt", ZIP_TIME), "A ZIP file inside.\n")
            info = zipfile.ZipInfo("inner.zip", ZIP_TIME)
            z.writestr(info, open(inner, "rb").read())
for place, path, status, hashes, made in expected:
    lines.append("\t".join([archive_of[place] + path, status, *hashes, made]))

# The bomb: one member of zeros, deflated as it is written.
with zipfile.ZipFile(os.path.join(archives, "bomb.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    info = zipfile.ZipInfo("zeros.bin", ZIP_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, "w", force_zip64=True) as member:
        block = bytes(1 << 20)
        for _ in range(BOMB_BYTES >> 20):
            member.write(block)

# A cut archive: a ZIP of packed files (copies of loose ones) cut in half.
cut_members = [p for place, p, status, *_ in expected if place == "loose"][:4]
cut = os.path.join(archives, "cut.zip")
write_zip(cut, staged["loose"], cut_members)
cut_size = os.path.getsize(cut) // 2
with open(cut, "r+b") as f:
    f.truncate(cut_size)
comments = [f"# archives/cut.zip: a ZIP of {len(cut_members)} packed files cut off at byte {cut_size}; "
            "what it holds is not expected to be found",
            f"# archives/bomb.zip: one member of {BOMB_BYTES} zero bytes; no packed file"]

with open(os.path.join(OUT, "expected.tsv"), "w") as f:
    f.write("# path\tstatus\tsha1\tmd5\tcrc32\tmade\n")
    for c in comments:
        f.write(c + "\n")
    for line in sorted(lines):
        f.write(line + "\n")
print(f"make-collection: {OTHER_FILES} package files, {PACKED_FILES} packed files in {OUT}")
PY
