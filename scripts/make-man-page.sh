#!/usr/bin/env bash
# The manual page of sfxdisk, made by help2man from the help texts, so that
# it says what --help says: the program's own help, each command's help as a
# section of its own, then the exit statuses and examples.
# Usage: scripts/make-man-page.sh SFXDISK OUTPUT
set -euo pipefail
tool=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A command's help as roff: its description, usage, one tagged paragraph per
# option, and its closing notes.
command_section() {
  "$tool" "$1" --help | awk -v command="$1" '
    function roff(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); if (s ~ /^[.\047]/) s = "\\&" s; return s }
    NR == 1 { print ".SS " command; print roff($0); next }
    /^Usage: / { sub(/^Usage: /, ""); print ".PP"; print "\\fB" roff($0) "\\fR"; next }
    /^(Positionals|Options):$/ || /^$/ { next }
    /^  [^ ]/ {
      line = substr($0, 3)
      split_at = index(line, "  ")
      name = split_at ? substr(line, 1, split_at - 1) : line
      text = split_at ? substr(line, split_at) : ""
      sub(/^ +/, "", text)
      print ".TP"; print "\\fB" roff(name) "\\fR"; if (text != "") print roff(text)
      next
    }
    { print ".PP"; print roff($0) }'
}

{
  echo "[COMMANDS]"
  for command in pack info test extract list run scan; do command_section "$command"; done
  cat <<'ROFF'
[EXIT STATUS]
.TP
.B 0
success
.TP
.B 1
failure: a file that cannot be read or written, a damaged image, a wrong password (one line on standard error for each)
.TP
.B 2
bad usage: an unknown command or option, or a value an option does not take
.PP
\fBrun\fR ends with the status of the DOS program; interrupted (Ctrl\-C, SIGTERM), a command ends by the signal (130, 143 in the shell).
[FILES]
Outputs are written in full to a temporary file beside the output, flushed to the disk and then renamed into place, or not at all. Only new names and regular files are written; symbolic links, devices, FIFOs and directories are refused, and so is every input of the command. An existing file is replaced only with \fB\-\-force\fR.
[EXAMPLES]
.nf
sfxdisk pack DISK.img \-\-description "Utilities, disk 1" \-\-password\-file pw.txt
sfxdisk info DISK.EXE
sfxdisk test *.EXE
sfxdisk extract DISK.EXE \-o copy.img
sfxdisk list DISK.EXE
printf '\\nN' | sfxdisk run DISK.EXE
.fi
ROFF
} >"$work/sections.h2m"

help2man --no-info --name "self-extracting diskette images for DOS" --section 1 \
  --include "$work/sections.h2m" --output "$work/sfxdisk.1" "$tool"
mv "$work/sfxdisk.1" "$out"
