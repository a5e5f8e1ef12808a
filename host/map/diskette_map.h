// A picture of the diskette that a packed image makes (SVG): for each side,
// one row per cylinder and one slot per sector in the order the program
// formats them, each slot labelled with its sector number and coloured by how
// its track is stored in the payload; hovering a track shows its coding and
// its share of the track's bytes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/inspect/payload_reader.h"
#include "host/util/result.h"
#include "payload/image_header.h"

namespace sfx {

enum class TrackStorage : uint8_t {
  lz,          // an LZ block
  run_length,  // a run-coded block shorter than the track
  as_is,       // a run-coded block of one literal item: the track as it stands
  not_stored,  // a cylinder beyond those with data: formatted and left empty
  not_read,    // stored, but not decoded (protected, or after a damaged track)
  damaged,     // the track whose decoding failed
};

// What the payload's data gave: the tracks decoded in order, and whether
// decoding stopped at a damaged track (the one after the last decoded) or was
// not tried at all.
struct DataReading {
  std::vector<TrackReport> tracks;
  bool attempted = false;
  bool failed = false;
};

struct MapTrack {
  uint8_t cylinder;
  uint8_t head;
  TrackStorage storage;
  uint32_t block_bytes;  // of a decoded track's block; 0 otherwise
};

// How each formatted track of the image is stored, cylinder by cylinder and
// head by head.
std::vector<MapTrack> track_storage(const ImageHeader& header, const DataReading& reading);

// The picture; fails for a header the program would not write.
Result<std::string> diskette_map_svg(const ImageHeader& header, const DataReading& reading);

}  // namespace sfx
