// Scans one input file: a packed diskette itself, or an archive or CD image
// read with libarchive (ZIP, LHA, 7z, CAB, TAR, ISO 9660 and whatever else it
// reads, compressed or not), whose members are scanned the same way, archives
// in archives down to a depth. Every input is read within bounds: an archive's
// expanded bytes and members, the depth, and a time for the whole input; an
// input that breaks one, or that cannot be read, is reported and the scan
// goes on with the next.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/scan/scan_record.h"

namespace sfx {

struct ScanLimits {
  unsigned depth = 3;                            // archives in archives: 1 reads no archive in an archive
  uint64_t archive_bytes = uint64_t{1} << 30;    // bytes expanded from one input's archives, nested ones included
  uint64_t archive_members = 100000;             // members of one input's archives
  std::chrono::seconds time_per_input{300};      // looked at as its archives are read
};

// What every worker adds to as it goes, for the progress line.
struct ScanCounters {
  std::atomic<uint64_t> files{0};  // files and members looked at
  std::atomic<uint64_t> bytes{0};  // bytes read or expanded
  std::atomic<uint64_t> hits{0};
  std::atomic<uint64_t> damaged{0};
};

struct ScanSettings {
  ScanLimits limits;
  std::vector<std::string> passwords;
  bool keep_images = false;
};

// The records of everything found in the file `path`, sorted by path. Stops
// early, keeping what it found, once `stop` is set.
std::vector<ScanRecord> scan_input(const std::string& path, const ScanSettings& settings, ScanCounters& counters,
                                   const std::atomic<bool>& stop);

// Whether the first bytes of a file (at least 512 when the file has them) are
// those of an archive or compressed file libarchive reads; `iso_bytes` are the
// 5 bytes at offset 32769, where ISO 9660 has "CD001" (empty when the file is
// shorter).
bool looks_like_archive(std::span<const uint8_t> start, std::span<const uint8_t> iso_bytes);

}  // namespace sfx
