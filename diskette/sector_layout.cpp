/*
 * Places sector ids in one track's order by interleave and sector base, then turns that order by
 * the skew for each track.
 */
#include "diskette/sector_layout.h"

#include "common/bytes.h"

namespace sfx {
namespace {

// Marks a slot of the order that is not yet taken.
constexpr uint8_t FREE_SLOT = 0xFF;

}  // namespace

void build_sector_order(uint8_t* order, uint8_t n, uint8_t sector_base, uint8_t interleave) {
  fill_bytes(order, FREE_SLOT, n);
  uint8_t id = static_cast<uint8_t>(sector_base + 1);
  uint8_t slot = 0;
  for (uint8_t placed = 0; placed < n; ++placed) {
    for (;;) {
      // Rechecked on each pass, so a slot past the end wraps back to the start.
      if (slot >= n) slot = static_cast<uint8_t>(slot - n);
      if (order[slot] == FREE_SLOT) break;
      ++slot;
    }
    order[slot] = id++;
    slot = static_cast<uint8_t>(slot + interleave);
  }
}

void track_sector_ids(const uint8_t* order, uint8_t n, int8_t skew, uint8_t heads, uint8_t cylinder, uint8_t head,
                      uint8_t* ids) {
  uint8_t turn = static_cast<uint8_t>(skew);
  uint8_t track = cylinder;
  if (skew < 0) {
    turn = static_cast<uint8_t>(-skew);
    if (heads == 2) track = static_cast<uint8_t>(2 * cylinder + head);
  }
  // (n - turn) x track mod n turns the order back by turn slots per track: n 9, skew 2, cylinder 2
  // gives 14 mod 9 = 5.
  const uint16_t product = static_cast<uint16_t>(static_cast<uint8_t>(n - turn) * track);
  uint8_t slot = static_cast<uint8_t>(product % n);
  for (uint8_t i = 0; i < n; ++i) {
    ids[i] = order[slot];
    if (++slot == n) slot = 0;
  }
}

}  // namespace sfx
