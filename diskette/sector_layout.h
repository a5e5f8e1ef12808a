// Which sector id sits where on a track: the image's interleave and sector
// base give the order of one track, its skew turns that order from track to
// track. The program formats with these ids; the host tools record them.
#pragma once
#include <stdint.h>

namespace sfx {

// Puts the ids sector_base + 1 .. sector_base + `sectors` into `order`
// (`sectors` entries), each `interleave` slots after the one before, passing
// over slots already taken.
void build_sector_order(uint8_t* order, uint8_t sectors, uint8_t sector_base, uint8_t interleave);

// The ids of one track in physical order: `order` turned by the skew. A
// positive skew turns by cylinder; a negative one by track (cylinder and head
// on two-headed images).
void track_sector_ids(const uint8_t* order, uint8_t sectors, int8_t skew, uint8_t heads, uint8_t cylinder,
                      uint8_t head, uint8_t* ids);

}  // namespace sfx
