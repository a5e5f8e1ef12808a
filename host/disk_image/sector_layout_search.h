// Finding the interleave, skew and sector base that give the sector ids of
// a diskette's tracks, with the same code the program formats with.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/util/result.h"

namespace sfx {

struct SectorLayout {
  uint8_t interleave = 1;
  int8_t skew = 0;
  uint8_t sector_base = 0;
  bool operator==(const SectorLayout&) const = default;
};

struct TrackIds {
  uint8_t cylinder;
  uint8_t head;
  std::vector<uint8_t> ids;  // in physical order
};

// The layout whose ids, for a format of `format_sectors` sectors per track,
// are those of every track (given cylinder by cylinder, head by head). A
// track may hold fewer ids than the format, as a diskette of 8-sector
// tracks does for a 9-sector format: it must then hold the layout's ids
// sector_base + 1 up to sector_base + its count, in the layout's order.
//
// Layouts that give the same ids are told apart by preference: `named`
// first, when it gives them (the layout a file says it was written with);
// then the smallest interleave from 1 (0, n and n + 1 give the ascending
// order, as 1 does); skew 0 before 1, -1, 2, -2 ... (n and -n give 0's ids,
// and a negative skew on one head gives the positive one's). The error names
// the first track that no layout explains together with the tracks before it.
Result<SectorLayout> find_sector_layout(std::span<const TrackIds> tracks, uint8_t format_sectors, uint8_t heads,
                                        std::optional<SectorLayout> named = std::nullopt);

}  // namespace sfx
