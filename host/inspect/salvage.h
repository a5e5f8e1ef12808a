// What a damaged or cut-off packed file still gives: every stored track that
// decodes and passes its check, bit for bit, and where the rest went.
//
// Each track record names its block's length, so a record whose block is
// damaged is stepped over and the next one read. Only two things lose every
// record after a track: the file ending (cut off) and a block length beyond
// any block (the record head itself damaged). An LZ track may also fail
// because it copies from the end of a damaged track before it; its check
// tells, as it does for every track.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/inspect/payload_reader.h"

namespace sfx {

enum class TrackState : uint8_t {
  good,     // decoded and passed its check
  damaged,  // its record was read but the track fails to decode or its check
  missing,  // its record cannot be found: the file is cut off before it, or an earlier record head is damaged
};

struct SalvagedTrack {
  uint8_t cylinder;
  uint8_t head;
  TrackState state;
  Fault fault;  // none for a good track; data_cut for one cut off
};

struct SalvagedImage {
  // The raw image, format_cylinders x heads tracks: good tracks as packed,
  // cylinders the image does not store as format filler (F6h), and every
  // damaged or missing track filled as host/util/unrecovered_sector.h says.
  std::vector<uint8_t> bytes;
  std::vector<SalvagedTrack> tracks;  // every stored track, in cylinder and head order
  // The file's size when its data ends before the last stored track.
  std::optional<uint64_t> cut_off_at;

  bool complete() const;
  size_t good_tracks() const;
};

// Decodes every track that can be read. `cipher_state` is data_cipher_state's
// for the password; with a wrong one every track fails its check.
SalvagedImage salvage_image(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state);

// The tracks not recovered, in one line: "cylinder 5 head 1: fails its
// check; cylinders 6-79: cut off at byte 123456". Empty for a complete image.
std::string salvage_damage_text(const SalvagedImage& image, uint8_t heads);

}  // namespace sfx
