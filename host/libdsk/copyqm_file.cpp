/*
 * Checks a CopyQM file before anything expands it. read_copyqm_header checks the signature, the
 * byte sum and the geometry limits, and returns the geometry. check_copyqm_data then uses that
 * geometry to walk the run-length records after the comment. It bounds their total by the header's
 * cylinders and compares a CRC over the used cylinders with the header's stored value. All fields
 * are little-endian at fixed header offsets.
 */
#include "host/libdsk/copyqm_file.h"

#include <array>
#include <numeric>
#include <string>

namespace sfx {
namespace {

// Byte offsets of fields within the 133-byte header.
constexpr size_t SECTOR_BYTES_AT = 0x03;
constexpr size_t SECTORS_PER_TRACK_AT = 0x10;
constexpr size_t HEADS_AT = 0x12;
constexpr size_t USED_CYLINDERS_AT = 0x5A;
constexpr size_t CYLINDERS_AT = 0x5B;
constexpr size_t DATA_CRC_AT = 0x5C;
constexpr size_t COMMENT_BYTES_AT = 0x6F;

// The CRC-32 of reflected polynomial EDB88320h from 0, as CopyQM computes it:
// only the low six bits of each index reach its table.
std::array<uint32_t, 64> make_crc_table() {
  std::array<uint32_t, 64> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    uint32_t c = i;
    // Each entry is a byte's value shifted through eight reflected steps, but only indexes 0 to 63
    // are built.
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

const std::array<uint32_t, 64> crc_table = make_crc_table();

uint32_t crc_step(uint32_t crc, uint8_t byte) { return crc_table[(byte ^ crc) & 0x3F] ^ (crc >> 8); }

uint32_t long_at(std::span<const uint8_t> b, size_t at) {
  // The top byte is widened to uint32_t before the 24-bit shift, so a byte of 80h or more does not
  // shift into int's sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

unsigned word_at(std::span<const uint8_t> b, size_t at) { return b[at] | b[at + 1] << 8; }

}  // namespace

bool has_copyqm_signature(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 'C' && bytes[1] == 'Q' && bytes[2] == 0x14;
}

Result<CopyQmGeometry> read_copyqm_header(std::span<const uint8_t> bytes, unsigned max_cylinders,
                                          unsigned max_sectors) {
  if (!has_copyqm_signature(bytes)) return Error{"it does not start as a CopyQM file (\"CQ\" 14h)"};
  if (bytes.size() < COPYQM_HEADER_BYTES) return Error{"it ends inside its CopyQM header"};
  const auto header = bytes.first(COPYQM_HEADER_BYTES);
  // The sum of all 133 bytes, taken modulo 256, must be 0.
  if (std::accumulate(header.begin(), header.end(), 0u) % 256 != 0)
    return Error{"its CopyQM header fails its check (the bytes do not sum to 0)"};
  CopyQmGeometry g{word_at(header, SECTOR_BYTES_AT), word_at(header, SECTORS_PER_TRACK_AT), word_at(header, HEADS_AT),
                   header[CYLINDERS_AT], header[USED_CYLINDERS_AT]};
  bool size_known = false;
  // Accepts exactly the seven powers of two from 128 to 8,192.
  for (unsigned size = 128; size <= 8192; size *= 2) size_known |= g.sector_bytes == size;
  if (!size_known) return Error{"its header gives sectors of " + std::to_string(g.sector_bytes) + " bytes"};
  if (g.sectors_per_track == 0 || g.sectors_per_track > max_sectors)
    return Error{"its header gives " + std::to_string(g.sectors_per_track) +
                 " sectors per track; a diskette track holds 1 to " + std::to_string(max_sectors)};
  if (g.heads == 0 || g.heads > 2) return Error{"its header gives " + std::to_string(g.heads) + " heads"};
  if (g.cylinders == 0 || g.cylinders > max_cylinders)
    return Error{"its header gives " + std::to_string(g.cylinders) + " cylinders; a diskette has 1 to " +
                 std::to_string(max_cylinders)};
  if (g.used_cylinders > g.cylinders)
    return Error{"its header gives more cylinders used than it has"};
  return g;
}

Status check_copyqm_data(std::span<const uint8_t> bytes, const CopyQmGeometry& g) {
  // Despite its name, this counts every head, so it is one cylinder's bytes: 512 * 9 * 2 = 9,216
  // for a 720K diskette.
  const size_t track_bytes = size_t{g.sector_bytes} * g.sectors_per_track * g.heads;
  // The comment's length is the word at 6Fh, and the sector data starts after the comment.
  const size_t start = COPYQM_HEADER_BYTES + word_at(bytes, COMMENT_BYTES_AT);
  if (start > bytes.size()) return Error{"it ends inside its comment"};
  // The data's CRC covers the cylinders used; libdsk refuses a file that
  // fails it, but its way out of the open then crashes, so it is checked here.
  const size_t checked = track_bytes * g.used_cylinders;
  uint32_t crc = 0;
  size_t total = 0;
  for (size_t at = start; at < bytes.size();) {
    if (bytes.size() - at < 2) return Error{"it ends inside a run-length count (the file is cut short)"};
    // The count is signed: FFFBh is -5, so one stored byte stands for five. 0005h means five
    // literal bytes follow.
    const int16_t count = static_cast<int16_t>(word_at(bytes, at));
    at += 2;
    const size_t given = count < 0 ? static_cast<size_t>(-count) : static_cast<size_t>(count);
    const size_t stored = count < 0 ? 1 : given;
    if (bytes.size() - at < stored) return Error{"it ends inside its sector data (the file is cut short)"};
    // A repeated byte is fed to the CRC once for each repeat. Feeding stops at the used cylinders'
    // end, for example 368,640 bytes for 40 cylinders of 9,216.
    for (size_t k = 0; k < given && total + k < checked; ++k) crc = crc_step(crc, bytes[at + (count < 0 ? 0 : k)]);
    at += stored;
    total += given;
    // The bound is checked after every record, so an oversized count fails before the walk goes
    // further. A count of 0 uses two bytes and gives nothing.
    if (total > track_bytes * g.cylinders)
      return Error{"its sector data runs past the " + std::to_string(g.cylinders) + " cylinders its header gives"};
  }
  // For example, 100,000 bytes against 40 used cylinders of 9,216 reports cylinder 10.
  if (total < track_bytes * g.used_cylinders)
    return Error{"its sector data ends before cylinder " + std::to_string(total / track_bytes) +
                 " of the " + std::to_string(g.used_cylinders) + " its header says are used (the file is cut short)"};
  // The CRC is compared only after the whole stream has been walked and sized.
  if (crc != long_at(bytes, DATA_CRC_AT)) return Error{"its sector data fails its check (CRC)"};
  return ok_status();
}

}  // namespace sfx
