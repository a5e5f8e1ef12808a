// Bodies of the fuzzers, shared by the libFuzzer entry points and the test
// that runs them on generated inputs in every build. Each must return
// normally for any input: no crash, no read or write outside its buffers
// (run under AddressSanitizer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sfx {

// The input is a track size selector, then a block: decoded both as an LZ
// block (twice, in one copy, so the carried window is used) and as a run block.
// Returns what went wrong, empty when nothing did: a decoder answering other
// than 0 or -1, or writing past the track.
std::string fuzz_track_decoding(const uint8_t* data, size_t size);

// The input is a whole packed file: header, description, password check and
// every track, through the same code as `sfxdisk extract`.
void fuzz_packed_file(const uint8_t* data, size_t size);

// The input is any file, as `scan` meets it: told packed or not from its
// first bytes and the header they point at, and a packed one checked as
// `scan` checks it. Returns what went wrong, empty when nothing did: a file
// told packed whose header the reader refuses as no header, a packed file
// told apart differently from its first bytes than from the whole, or a good
// check without hashes.
std::string fuzz_scan_identification(const uint8_t* data, size_t size);

// The input is a diskette image: its FAT file system is listed, and every
// file that lists as whole is read.
void fuzz_fat_listing(const uint8_t* data, size_t size);
// The input is an ImageDisk file, read as `pack` reads one: every track and
// sector checked, the layout searched, the image gathered.
void fuzz_imd_file(const uint8_t* data, size_t size);
// The input is an HFE file, read as `pack` reads one: every track's cells
// decoded into sectors, their CRCs checked, the image gathered.
void fuzz_hfe_file(const uint8_t* data, size_t size);
// The input is a TeleDisk file, or a CopyQM file, read as `pack` reads one:
// header and records checked, the sectors read through libdsk, the layout
// searched, the image gathered.
void fuzz_teledisk_file(const uint8_t* data, size_t size);
void fuzz_copyqm_file(const uint8_t* data, size_t size);
// The input is a layout and the bytes of an image: a size selector, the
// interleave, skew and sector base, a byte whose low bit asks for a password
// and whose other bits give the cylinders left as format filler at the end,
// and then the image's bytes, repeated to fill a diskette of the chosen size.
// Packs it as `pack` does and gets it back as `extract` does; returns whether
// the image came back bit for bit.
bool fuzz_round_trip(const uint8_t* data, size_t size);

// The input is a key count (its first byte's low four bits), that many key
// codes, and a payload, which goes behind this project's DOS program; the
// program runs on `run`'s emulated PC with those keys. Returns what went
// wrong, empty when nothing did: a fault of the program, an exit status other
// than 0 or 1, or a diskette request beyond the drive.
std::string fuzz_run_program(const uint8_t* data, size_t size);

// For the libFuzzer entry points: a body's problem, named on standard error,
// ends the process as a crash would.
inline void abort_on_problem(const char* fuzzer, const std::string& problem) {
  if (problem.empty()) return;
  std::fprintf(stderr, "%s: %s\n", fuzzer, problem.c_str());
  std::abort();
}

}  // namespace sfx
