// CopyQM files (.CQM): a 133-byte header ("CQ" 14h, a DOS boot sector's
// geometry, a description, the density, the cylinders used and in all, a
// comment's length, and a byte that makes the header's bytes sum to 0),
// the comment, then every sector of every track in logical order, run-length
// coded as one stream.
#pragma once
#include <cstdint>
#include <span>

#include "host/util/result.h"

namespace sfx {

inline constexpr size_t COPYQM_HEADER_BYTES = 133;

bool has_copyqm_signature(std::span<const uint8_t> bytes);

struct CopyQmGeometry {
  unsigned sector_bytes = 512;
  unsigned sectors_per_track = 0;
  unsigned heads = 0;
  unsigned cylinders = 0;
  unsigned used_cylinders = 0;
};

// The geometry the header gives, checked: the signature and sum, a sector
// size the format has (128 to 8,192 bytes), at most `max_sectors` sectors per
// track, one or two heads, and at most `max_cylinders` cylinders.
Result<CopyQmGeometry> read_copyqm_header(std::span<const uint8_t> bytes, unsigned max_cylinders,
                                          unsigned max_sectors);

// Walks the run-length records after the header and comment (a 16-bit count:
// positive, that many bytes follow; negative, the one byte that follows
// repeats that often): every count against what is left, and the bytes
// they give against the geometry, no more than all its cylinders hold and no
// fewer than the cylinders the header says are used.
Status check_copyqm_data(std::span<const uint8_t> bytes, const CopyQmGeometry& geometry);

}  // namespace sfx
