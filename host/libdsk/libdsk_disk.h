// Reading a diskette image file through libdsk, which opens images by name
// only: the bytes go into a file of their own in a private temporary folder
// (mkdtemp, mode 700), removed when the reading ends and on SIGINT, SIGTERM
// or SIGHUP, so that nothing of the input outlives the command.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/util/result.h"

namespace sfx {

struct LibdskSector {
  uint8_t cylinder_id = 0;
  uint8_t head_id = 0;
  uint8_t id = 0;
  size_t size = 0;
  bool read = false;      // the data came back from libdsk
  bool deleted = false;   // with a deleted-data mark
  bool data_error = false;
  std::vector<uint8_t> bytes;
};

struct LibdskTrack {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  std::vector<LibdskSector> sectors;  // in the order libdsk gives their ids
};

struct LibdskDisk {
  unsigned kilobits_per_second = 250;  // the data rate libdsk reports
  bool fm = false;
  std::vector<LibdskTrack> tracks;
};

// A track to read, and how it was recorded where the file says so: libdsk
// acts as a controller does, finding no sector at another data rate or
// encoding, and the geometry it guesses from a boot sector may have another.
struct LibdskPlace {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  unsigned kilobits_per_second = 0;  // 0: the rate libdsk finds
  bool fm = false;
};

// The tracks at `places` of the file `bytes`, opened with libdsk's driver
// `driver` ("tele", "copyqm"): each track's sector ids in the order recorded
// (dsk_ptrackids) and every sector read by its id (dsk_xread).
Result<LibdskDisk> read_with_libdsk(std::span<const uint8_t> bytes, const char* driver,
                                    const std::vector<LibdskPlace>& places);


}  // namespace sfx
