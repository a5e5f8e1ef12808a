#!/usr/bin/env bash
# Scans a collection made by bench/make-collection.sh (a small one, or DIR)
# and checks what scan reports against its expected.tsv: every packed file
# found, loose or inside its archive, with its status (protected ones checked
# with the collection's password), the CRC32, MD5 and SHA-1 of its image; the
# DAT file valid XML naming every good image; the same output with one worker
# and with four; and four shards joined equal to one run.
#   SFXDISK=build/sfxdisk bash bench/scan-collection-test.sh [DIR]
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
SFXDISK=${SFXDISK:-$HERE/build/sfxdisk}
SFXDISK=$(realpath "$SFXDISK")
export SFXDISK
WORK=$(mktemp -d -t scan-collection-test.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
if [[ $# -ge 1 ]]; then
  C=$(cd "$1" && pwd)
else
  bash "$HERE/bench/make-collection.sh" "$WORK/c" --small >/dev/null
  C=$WORK/c
fi
cd "$C"
# Within 32 MiB an archive, the bomb is stopped, and every other one read.
limits=(--max-expanded 32M)
scan() { "$SFXDISK" scan --passwords password.txt "${limits[@]}" "$@" debian packed archives; }

status=0
scan --json -j 1 --dat "$WORK/one.dat" >"$WORK/one.jsonl" 2>"$WORK/one.err" || status=$?
[[ $status -eq 1 ]] || { echo "scan-collection-test: scan ended with $status, not 1 (damaged files are in the collection)" >&2; exit 1; }
scan --json -j 4 >"$WORK/four.jsonl" 2>/dev/null || true
cmp -s "$WORK/one.jsonl" "$WORK/four.jsonl" || { echo "scan-collection-test: -j 1 and -j 4 differ" >&2; exit 1; }

# Four shards of the same list of files, joined.
find debian packed archives -type f | LC_ALL=C sort >"$WORK/list.txt"
"$SFXDISK" scan --json --passwords password.txt "${limits[@]}" --files-from "$WORK/list.txt" >"$WORK/listed.jsonl" 2>/dev/null || true
for k in 1 2 3 4; do
  "$SFXDISK" scan --json --passwords password.txt "${limits[@]}" --files-from "$WORK/list.txt" --shard "$k/4" \
    --dat "$WORK/shard$k.dat" >"$WORK/shard$k.jsonl" 2>/dev/null || true
done
cat "$WORK"/shard?.jsonl | LC_ALL=C sort >"$WORK/joined.jsonl"
LC_ALL=C sort "$WORK/listed.jsonl" | cmp -s - "$WORK/joined.jsonl" ||
  { echo "scan-collection-test: four shards joined differ from one run" >&2; exit 1; }
"$SFXDISK" scan --merge "$WORK/merged.dat" "$WORK"/shard?.dat
cmp -s "$WORK/merged.dat" "$WORK/one.dat" || { echo "scan-collection-test: merged shard DATs differ from one run's" >&2; exit 1; }

python3 - "$C/expected.tsv" "$WORK/one.jsonl" "$WORK/one.dat" <<'PY'
import json, sys, xml.etree.ElementTree as ET
expected_file, jsonl, dat = sys.argv[1:]
found = {}
for line in open(jsonl, encoding="utf-8"):
    record = json.loads(line)
    found[record["file"]] = record
problems = []
expected = 0
for line in open(expected_file, encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    path, status, sha1, md5, crc, _made = line.rstrip("\n").split("\t")
    expected += 1
    r = found.get(path)
    if r is None:
        problems.append(f"{path}: not found")
        continue
    if "error" in r:
        problems.append(f"{path}: not read: {r['error']}")
        continue
    want = "damaged" if status == "damaged" else "ok"
    if r.get("status") != want:
        problems.append(f"{path}: {r.get('status')}, expected {want}")
    if status == "protected" and not r.get("protected"):
        problems.append(f"{path}: not reported as protected")
    if want == "ok":
        h = r.get("image_hashes", {})
        if (h.get("sha1"), h.get("md5"), h.get("crc32")) != (sha1, md5, crc):
            problems.append(f"{path}: hashes {h.get('sha1')} {h.get('md5')} {h.get('crc32')}, expected {sha1} {md5} {crc}")
# What a cut archive still gives before its cut may be found, and is not
# listed; the cut itself is reported as not read. The bomb's member is no DOS
# program, which its first bytes tell: it is passed over without expanding.
partial = ("archives/cut.zip!",)
hits = [p for p, r in found.items() if "error" not in r and not p.startswith(partial)]
if not any(p.startswith("archives/cut.zip") and "error" in r for p, r in found.items()):
    problems.append("archives/cut.zip: not reported as an input not read")
if any(p.startswith("archives/bomb.zip!") for p in found):
    problems.append("archives/bomb.zip: a member reported")
if len(hits) != expected:
    extra = sorted(set(hits) - {l.split("\t")[0] for l in open(expected_file) if not l.startswith("#")})
    problems.append(f"{len(hits)} packed files reported, {expected} expected; not expected: {extra[:5]}")
roms = ET.parse(dat).getroot().findall("./game/rom")
good = sum(1 for r in found.values() if r.get("status") == "ok")
if len(roms) != good:
    problems.append(f"the DAT names {len(roms)} images, {good} checked out")
for p in problems[:20]:
    print("scan-collection-test:", p, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"scan-collection-test: {expected} packed files found with their statuses and hashes; {len(found) - len(hits)} inputs not read; DAT of {len(roms)} images")
PY
