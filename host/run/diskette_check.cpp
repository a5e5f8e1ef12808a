/*
 * Decides whether a diskette holds the whole image. It walks the format's cylinders and heads in
 * order and names the first track that is absent or, within the stored cylinders, has any expected
 * sector missing or unwritten.
 */
#include "host/run/diskette_check.h"

#include <algorithm>

#include "host/text/track_name.h"

namespace sfx {
namespace {

bool sectors_written(Track& track, const ImageHeader& header) {
  for (unsigned s = 1; s <= header.sectors_per_track; ++s) {
    const Sector* sector = track.find(static_cast<uint8_t>(header.sector_base + s));
    if (!sector || !sector->written) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> first_unfinished_track(Diskette diskette, const ImageHeader& header) {
  const unsigned stored = std::min(header.data_cylinders, header.format_cylinders);
  for (unsigned c = 0; c < header.format_cylinders; ++c) {
    for (unsigned h = 0; h < header.heads; ++h) {
      Track* track = diskette.track(static_cast<uint8_t>(c), static_cast<uint8_t>(h));
      // Any absent track counts, however far out; written data is demanded only below stored.
      if (!track || (c < stored && !sectors_written(*track, header)))
        return track_name(c, h);
    }
  }
  return std::nullopt;
}

}  // namespace sfx
