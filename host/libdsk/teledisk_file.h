// TeleDisk files (.TD0): a 12-byte header ("TD", or "td" when everything
// after it is compressed, lzss_huffman.h), an optional comment block, then
// one record per track: a header (sector count, cylinder, head with bit 7
// for FM, check byte) and per sector an address field (cylinder, head, id,
// size code), flags, a check byte, and for a sector with data its length,
// an encoding (plain, repeated pairs, runs) and the bytes. A track of 255
// sectors ends the file. Every check value is the CRC-16 of polynomial
// A097h from 0, the one-byte ones its low byte.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "host/util/result.h"

namespace sfx {

inline constexpr size_t TELEDISK_HEADER_BYTES = 12;

uint16_t teledisk_crc(std::span<const uint8_t> bytes, uint16_t crc = 0);

// Whether the bytes start as a TeleDisk file: "TD" or "td".
bool has_teledisk_signature(std::span<const uint8_t> bytes);

// Sector flags.
enum : uint8_t {
  TELEDISK_DUPLICATE = 0x01,
  TELEDISK_DATA_ERROR = 0x02,
  TELEDISK_DELETED = 0x04,
  TELEDISK_SKIPPED = 0x10,   // left out as unallocated: no data follows
  TELEDISK_NO_DATA = 0x20,   // an address field without data: none follows
  TELEDISK_NO_ADDRESS = 0x40,
};

struct TelediskSector {
  uint8_t cylinder_id = 0;
  uint8_t head_id = 0;
  uint8_t id = 0;
  uint8_t size_code = 0;
  uint8_t flags = 0;
  uint8_t check = 0;  // low byte of the CRC of the sector's bytes
  bool has_data() const { return (flags & (TELEDISK_SKIPPED | TELEDISK_NO_DATA)) == 0; }
};

struct TelediskTrack {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  bool fm = false;
  std::vector<TelediskSector> sectors;  // in physical order
};

// What the records say, before any sector's data is decoded.
struct TelediskLayout {
  uint8_t data_rate = 0;  // 0: 250 kbit/s, 1: 300, 2: 500
  bool fm = false;        // the header's single-density mark
  std::vector<TelediskTrack> tracks;
};

// The most a TeleDisk file may hold to be read: tracks, their place and
// their sectors; and, for an advanced one, the bytes it may expand to.
struct TelediskBounds {
  unsigned max_cylinders;
  unsigned max_sectors_per_track;
  size_t max_plain_bytes;
};

// Checks the header: signature, a first volume, its CRC.
Status check_teledisk_header(std::span<const uint8_t> bytes);

// The file with its records uncompressed ("TD", its header's CRC made
// again); a plain file as it is.
Result<std::vector<uint8_t>> plain_teledisk(std::span<const uint8_t> bytes, const TelediskBounds& bounds);

// Walks the records of a plain file: every length against what is left,
// every check value, each track within the bounds, no track twice, and
// an end record. Errors name where.
Result<TelediskLayout> read_teledisk_layout(std::span<const uint8_t> plain, const TelediskBounds& bounds);

}  // namespace sfx
