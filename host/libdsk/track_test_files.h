// For the tests: TeleDisk files written from sectors, plain or with the
// advanced compression, and CopyQM files of raw images, so that a test can
// give any layout, flag or damage.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx::testing {

struct TdSector {
  uint8_t cylinder_id = 0;
  uint8_t head_id = 0;
  uint8_t id = 1;
  std::vector<uint8_t> bytes;  // 128 << size code bytes
  uint8_t flags = 0;
};

struct TdTrack {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  bool fm = false;
  std::vector<TdSector> sectors;  // in physical order
};

struct TdFile {
  uint8_t data_rate = 2;      // 500 kbit/s
  uint8_t drive_type = 4;     // 3.5" 1.44M
  uint8_t sides = 2;
  std::string comment;        // written with a comment block when not empty
  bool runs = true;           // sectors written with the pair and run encodings where they fit
  std::vector<TdTrack> tracks;
};

// The plain file ("TD").
std::vector<uint8_t> write_plain_teledisk(const TdFile& file);

// The stream that expands (lzss_huffman.h) to `bytes`: greedy matches,
// and two zero bytes after the last symbol's bits, for readers that keep
// the last bits of their input back.
std::vector<uint8_t> compress_lzss_huffman(std::span<const uint8_t> bytes);

// The advanced file ("td") of a plain one.
std::vector<uint8_t> advanced_teledisk(std::span<const uint8_t> plain);

// The tracks of a raw image of `cylinders` x `heads` tracks of `sectors`
// 512-byte sectors, each track's ids from `base` + 1 laid out with
// `interleave` (1: in order), at the data rate of the size.
TdFile teledisk_of_image(std::span<const uint8_t> image, unsigned cylinders, unsigned heads, unsigned sectors,
                         unsigned interleave = 1, uint8_t base = 0);

// The CopyQM file of a raw image of `cylinders` x `heads` tracks of
// `sectors` 512-byte sectors: a sector of one byte value as one run, any
// other as it is.
std::vector<uint8_t> copyqm_of_image(std::span<const uint8_t> image, unsigned cylinders, unsigned heads,
                                     unsigned sectors);

}  // namespace sfx::testing
