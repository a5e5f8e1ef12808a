/*
 * Checks and unpacks TeleDisk files without decoding any sector's data. teledisk_crc gives every
 * check value, and calls can be chained by passing the previous result as the start.
 * check_teledisk_header guards both entry points. plain_teledisk turns a compressed "td" file into
 * a plain "TD" one, and read_teledisk_layout walks only plain files, so it must be called on
 * plain_teledisk's result. The walk measures each data block with block_gives against its sector
 * size, so a bad length is reported at its sector.
 */
#include "host/libdsk/teledisk_file.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "host/libdsk/lzss_huffman.h"
#include "host/text/track_name.h"
#include "host/util/byte_cursor.h"

namespace sfx {
namespace {

constexpr uint16_t CRC_POLYNOMIAL = 0xA097;
constexpr uint8_t STEPPING_HAS_COMMENT = 0x80;
constexpr uint8_t DATA_RATE_FM = 0x80;
constexpr uint8_t HEAD_FM = 0x80;
constexpr uint8_t END_OF_TRACKS = 0xFF;
// Two bytes of check value and two of text length, then six more; the check covers these eight
// bytes and the text.
constexpr size_t COMMENT_HEADER_BYTES = 10;
// A sector holds 128 << size code bytes, so code 2 gives 512.
constexpr uint8_t LARGEST_SIZE_CODE = 6;  // 8,192 bytes

// The third byte of a data header picks how the block that follows is decoded.
enum : uint8_t { ENCODING_PLAIN = 0, ENCODING_PAIRS = 1, ENCODING_RUNS = 2 };

uint16_t word_at(std::span<const uint8_t> b, size_t at) { return load_le16(b.data() + at); }

// Whether an encoded data block gives exactly `size` bytes, without
// expanding it.
bool block_gives(std::span<const uint8_t> block, uint8_t encoding, size_t size) {
  // Only sizes are added, so a block's claimed output is never allocated; size_t totals cannot
  // overflow from a block bounded by a 16-bit length.
  switch (encoding) {
    case ENCODING_PLAIN: return block.size() == size;
    case ENCODING_PAIRS: {
      // Entries of a 16-bit count and a 2-byte pattern repeated that often.
      if (block.size() % 4 != 0) return false;
      size_t total = 0;
      // One entry with count 256 gives 512 bytes, matching size code 2.
      for (size_t at = 0; at < block.size(); at += 4) total += 2u * word_at(block, at);
      return total == size;
    }
    case ENCODING_RUNS: {
      // Entries of 0, n and n literal bytes, or of k, r and 2k bytes r times.
      size_t total = 0;
      for (size_t at = 0; at < block.size();) {
        if (at + 2 > block.size()) return false;
        // A kind of 0 is followed by n literal bytes; a kind k above 0 by a 2k-byte pattern
        // repeated n times.
        const size_t kind = block[at], n = block[at + 1];
        const size_t bytes = kind == 0 ? n : 2 * kind;
        // Each entry's bytes must lie inside the block, or the next entry would be read past it.
        if (at + 2 + bytes > block.size()) return false;
        // For example, {1, 255, a, b} gives 510 bytes and {0, 2, x, y} 2 more, 512 in all.
        total += kind == 0 ? n : bytes * n;
        at += 2 + bytes;
        // Stops as soon as the total passes the sector size instead of adding up the rest.
        if (total > size) return false;
      }
      return total == size;
    }
    default: return false;
  }
}

}  // namespace

uint16_t teledisk_crc(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t byte : bytes) {
    // Each byte enters the high end of the register, and bits leave most significant first.
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1);
  }
  return crc;
}

bool has_teledisk_signature(std::span<const uint8_t> bytes) {
  // The lowercase pair marks a file whose records are compressed; read_teledisk_layout refuses it.
  return bytes.size() >= 2 && ((bytes[0] == 'T' && bytes[1] == 'D') || (bytes[0] == 't' && bytes[1] == 'd'));
}

Status check_teledisk_header(std::span<const uint8_t> bytes) {
  if (!has_teledisk_signature(bytes)) return Error{"it does not start as a TeleDisk file (\"TD\" or \"td\")"};
  // Checked before bytes 2, 10 and 11 are read, so a two-byte file gets this message rather than a
  // read past its end.
  if (bytes.size() < TELEDISK_HEADER_BYTES) return Error{"it ends inside its TeleDisk header"};
  // The check value is stored little-endian right after the ten bytes it covers.
  if (word_at(bytes, 10) != teledisk_crc(bytes.first(10))) return Error{"its TeleDisk header fails its check (CRC)"};
  if (bytes[2] != 0) return Error{"it is a later volume of a TeleDisk set; only whole single files are read"};
  return ok_status();
}

Result<std::vector<uint8_t>> plain_teledisk(std::span<const uint8_t> bytes, const TelediskBounds& bounds) {
  if (Status header = check_teledisk_header(bytes); !header) return Error{header.error()};
  // An uppercase file needs no expansion and is returned as a copy.
  if (bytes[0] == 'T') return std::vector<uint8_t>(bytes.begin(), bytes.end());
  // The room leaves space for the header, so the whole result stays within max_plain_bytes; a
  // bound no larger than the header leaves no room.
  const size_t room = bounds.max_plain_bytes > TELEDISK_HEADER_BYTES ? bounds.max_plain_bytes - TELEDISK_HEADER_BYTES : 0;
  // A stream cut short still expands to what it holds, so a truncated file comes back as short
  // records that the layout walk then refuses.
  auto records = expand_lzss_huffman(bytes.subspan(TELEDISK_HEADER_BYTES), room);
  // Expansion fails only at the bound.
  if (!records)
    return Error{"it expands to more than " + std::to_string(bounds.max_plain_bytes) +
                 " bytes, more than a TeleDisk file of a diskette holds"};
  std::vector<uint8_t> plain(bytes.begin(), bytes.begin() + TELEDISK_HEADER_BYTES);
  // The signature changes from "td" to "TD", so the header's check value is computed again;
  // without this, check_teledisk_header would refuse the result.
  plain[0] = 'T';
  plain[1] = 'D';
  const uint16_t crc = teledisk_crc(std::span(plain).first(10));
  plain[10] = static_cast<uint8_t>(crc);
  plain[11] = static_cast<uint8_t>(crc >> 8);
  plain.insert(plain.end(), records->begin(), records->end());
  return plain;
}

Result<TelediskLayout> read_teledisk_layout(std::span<const uint8_t> plain, const TelediskBounds& bounds) {
  if (Status header = check_teledisk_header(plain); !header) return Error{header.error()};
  if (plain[0] != 'T') return Error{"its records are compressed"};
  TelediskLayout layout;
  // Byte 5 gives the data rate in its two low bits and the FM mark in bit 7.
  layout.data_rate = plain[5] & 0x03;
  layout.fm = (plain[5] & DATA_RATE_FM) != 0;
  ByteCursor in(plain, TELEDISK_HEADER_BYTES);
  if (plain[7] & STEPPING_HAS_COMMENT) {
    const auto head = in.take(COMMENT_HEADER_BYTES);
    if (!head) return Error{"it ends inside its comment header"};
    const auto text = in.take(word_at(*head, 2));
    if (!text) return Error{"it ends inside its comment"};
    // The comment's check starts after its own two check bytes and runs on into the text.
    uint16_t crc = teledisk_crc(head->subspan(2));
    crc = teledisk_crc(*text, crc);
    if (crc != word_at(*head, 0)) return Error{"its comment fails its check (CRC)"};
  }
  // Holds each (cylinder, head) pair already read, so a second record for the same track is
  // refused.
  std::set<std::pair<uint8_t, uint8_t>> seen;
  for (;;) {
    const auto count = in.take(1);
    if (!count) return Error{"it ends without its end-of-tracks record (the file is cut short)"};
    // A count of FFh ends the records; any bytes after it are ignored.
    if ((*count)[0] == END_OF_TRACKS) return layout;
    const auto rest = in.take(3);
    if (!rest) return Error{"it ends inside a track header"};
    const uint8_t head_byte = (*rest)[1];
    // Bit 7 of the head byte marks FM; the head number is the low seven bits.
    TelediskTrack track{(*rest)[0], static_cast<uint8_t>(head_byte & 0x7F), (head_byte & HEAD_FM) != 0, {}};
    const std::string name = track_name(track.cylinder, track.head);
    const uint8_t track_bytes[3] = {(*count)[0], (*rest)[0], (*rest)[1]};
    // The check byte is the low byte of the CRC over the raw count, cylinder and head bytes,
    // including the FM bit.
    if ((teledisk_crc(track_bytes) & 0xFF) != (*rest)[2]) return Error{name + ": its track header fails its check (CRC)"};
    if (track.head > 1) return Error{"a track names head " + std::to_string(track.head) + "; diskettes have heads 0 and 1"};
    if (track.cylinder >= bounds.max_cylinders)
      return Error{name + " lies beyond the " + std::to_string(bounds.max_cylinders) + " cylinders a diskette can have"};
    if ((*count)[0] > bounds.max_sectors_per_track)
      return Error{name + " has " + std::to_string((*count)[0]) + " sectors; a diskette track holds at most " +
                   std::to_string(bounds.max_sectors_per_track)};
    // Tested after the bounds, so a track out of range is reported as such even when it repeats.
    if (!seen.emplace(track.cylinder, track.head).second) return Error{name + " appears twice"};
    for (unsigned s = 0; s < (*count)[0]; ++s) {
      const auto field = in.take(6);
      if (!field) return Error{name + " ends inside a sector header"};
      TelediskSector sector{(*field)[0], (*field)[1], (*field)[2], (*field)[3], (*field)[4], (*field)[5]};
      const std::string where = name + ": sector " + std::to_string(sector.id);
      if (sector.size_code > LARGEST_SIZE_CODE)
        return Error{where + " has size code " + std::to_string(sector.size_code) + ", which names no sector size"};
      // Skipped sectors and sectors without data have no data header, and reading one here would
      // shift every later record.
      if (sector.has_data()) {
        const auto data_head = in.take(3);
        if (!data_head) return Error{where + " ends inside its data header"};
        const uint16_t length = word_at(*data_head, 0);
        // The length counts the encoding byte as well, so the block has length - 1 bytes; 0 is
        // refused before that subtraction wraps around.
        if (length == 0) return Error{where + " has a data block of length 0"};
        const auto block = in.take(length - 1u);
        if (!block) return Error{where + " ends inside its data (the file is cut short)"};
        // The block must decode to exactly one sector; for example, size code 2 needs 512 bytes.
        if (!block_gives(*block, (*data_head)[2], size_t{128} << sector.size_code))
          return Error{where + ": its data block does not give " + std::to_string(128u << sector.size_code) + " bytes"};
      }
      track.sectors.push_back(sector);
    }
    layout.tracks.push_back(std::move(track));
  }
}

}  // namespace sfx
