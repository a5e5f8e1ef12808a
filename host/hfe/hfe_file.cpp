/*
 * Converts between a list of IMD tracks and an HFE revision 1 file, which keeps the raw MFM cells
 * of both heads for each cylinder. write_hfe encodes each track with encode_mfm_track into a fixed
 * number of cell bytes per rotation. It lays them out in 512-byte blocks after a header block, a
 * track list and an optional comment. read_hfe checks the header, takes each head's cells back out
 * of the same interleaving through place_of, and decodes them with decode_mfm_track.
 */
#include "host/hfe/hfe_file.h"

#include <algorithm>
#include <cstring>

#include "host/hfe/mfm_track.h"
#include "host/text/track_name.h"

namespace sfx {
namespace {

constexpr size_t BLOCK = 512;
constexpr size_t HALF_BLOCK = BLOCK / 2;  // of one head
// Only the first 26 bytes of the header block are read or written.
constexpr size_t HEADER_BYTES = 26;
constexpr size_t LIST_ENTRY_BYTES = 4;
constexpr char SIGNATURE[] = "HXCPICFE";
constexpr char SIGNATURE_V3[] = "HXCHFEV3";
constexpr size_t SIGNATURE_BYTES = 8;
constexpr uint8_t ENCODING_ISOIBM_MFM = 0;
constexpr uint8_t ENCODING_ISOIBM_FM = 2;
constexpr uint8_t ENCODING_EMU_FM = 3;
constexpr uint8_t UNUSED = 0xFF;  // also: write allowed, single step, no other encoding for track 0
constexpr uint8_t COMMENT_END = 0x1A;

// Rounds up: 0 bytes take 0 blocks, 512 take 1 and 513 take 2.
size_t blocks_for(size_t bytes) { return (bytes + BLOCK - 1) / BLOCK; }

// Stores the low 16 bits, low byte first. The block numbers and lengths written here are checked
// against 0xFFFF beforehand.
void put16(uint8_t* at, size_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Where the bytes of one head's cells lie: 256 of every 512-byte block.
size_t place_of(size_t track_start, uint8_t head, size_t index) {
  // Blocks alternate between heads: bytes 0 to 255 of each block belong to head 0 and 256 to 511
  // to head 1. For example, head 1 at index 300 lies at track_start + 512 + 256 + 44 = track_start
  // + 812.
  return track_start + index / HALF_BLOCK * BLOCK + head * HALF_BLOCK + index % HALF_BLOCK;
}

// The comment between the track list and the first track: ASCII lines up
// to a 1Ah, or none.
std::string comment_in(std::span<const uint8_t> area) {
  // Any byte outside printable ASCII other than CR or LF, or an area that never reaches 1Ah, means
  // there is no comment at all.
  std::string text;
  for (uint8_t b : area) {
    if (b == COMMENT_END) return text;
    if ((b < 32 || b > 126) && b != '\r' && b != '\n') return "";
    text.push_back(static_cast<char>(b));
  }
  return "";
}

// Maps the header's bit rate to the IMD MFM mode for that rate and refuses every other rate.
Result<uint8_t> mode_of_rate(uint16_t kbit_per_second) {
  switch (kbit_per_second) {
    case 250: return IMD_MFM_250K;
    case 300: return IMD_MFM_300K;
    case 500: return IMD_MFM_500K;
    default:
      return Error{"its bit rate of " + std::to_string(kbit_per_second) +
                   " kbit/s is none of a PC diskette's MFM rates (250, 300 or 500)"};
  }
}

}  // namespace

Result<std::vector<uint8_t>> write_hfe(const ImdFile& file, const HfeRecording& how) {
  const size_t side_bytes = mfm_cell_bytes_per_rotation(how.kbit_per_second, how.rpm);
  if (side_bytes == 0) return Error{"a rotation of no cells cannot be recorded"};
  // Every cylinder gets room for two heads, even when heads is 1.
  const size_t track_bytes = 2 * side_bytes;
  if (track_bytes > HFE_MAX_TRACK_BYTES)
    return Error{"HFE files cannot hold a track of " + std::to_string(how.kbit_per_second) + " kbit/s at " +
                 std::to_string(how.rpm) + " rpm: its cells take " + std::to_string(track_bytes) +
                 " bytes for both heads, more than the 65535 the file's track list can give"};
  if (how.cylinders == 0 || how.heads < 1 || how.heads > 2)
    return Error{"an HFE file holds 1 to 255 cylinders of 1 or 2 heads"};

  // Two slots per cylinder, head 0 then head 1, each pointing into file.tracks or null. If a
  // cylinder and head appear twice, the later track is kept.
  std::vector<const ImdTrack*> tracks(size_t{how.cylinders} * 2, nullptr);
  for (const ImdTrack& t : file.tracks) {
    if (t.cylinder >= how.cylinders || t.head >= how.heads)
      return Error{track_name(t.cylinder, t.head) + " lies beyond the " + std::to_string(how.cylinders) +
                   " cylinders and " + std::to_string(how.heads) + " heads of the file"};
    tracks[size_t{t.cylinder} * 2 + t.head] = &t;
  }
  // Each entry takes 4 bytes, its first block and its length; for example, 80 cylinders take 320
  // bytes, which is one block.
  const size_t list_blocks = blocks_for(size_t{how.cylinders} * LIST_ENTRY_BYTES);
  std::string comment = file.comment;
  if (!comment.empty()) comment.push_back(static_cast<char>(COMMENT_END));
  // Block 0 is the header, followed by the track list and then the comment with its 1Ah; 80
  // cylinders with no comment put the first track at block 2.
  const size_t first_track_block = 1 + list_blocks + blocks_for(comment.size());
  const size_t track_blocks = blocks_for(track_bytes);
  const size_t total_blocks = first_track_block + how.cylinders * track_blocks;
  // The track list stores block numbers in 16 bits, so the file must end by block 65535.
  if (total_blocks > 0xFFFF) return Error{"the comment and tracks take more blocks than a track's place can give"};

  // 0xFF fills the rest of the header block, any room left after the comment and the padding after
  // each track's cells.
  std::vector<uint8_t> out(total_blocks * BLOCK, UNUSED);
  uint8_t* h = out.data();
  std::memcpy(h, SIGNATURE, SIGNATURE_BYTES);
  h[8] = 0;  // revision
  h[9] = how.cylinders;
  h[10] = how.heads;
  h[11] = ENCODING_ISOIBM_MFM;
  put16(h + 12, how.kbit_per_second);
  put16(h + 14, how.rpm);
  h[16] = how.interface_mode;
  h[17] = 0;
  put16(h + 18, 1);  // the track list's block
  h[20] = UNUSED;    // write allowed
  h[21] = UNUSED;    // single step
  h[22] = UNUSED;    // track 0 head 0 in the file's encoding
  h[23] = ENCODING_ISOIBM_MFM;
  h[24] = UNUSED;    // track 0 head 1 likewise
  h[25] = ENCODING_ISOIBM_MFM;
  // The comment begins right after the track list's blocks; its 1Ah end mark was already appended.
  std::copy(comment.begin(), comment.end(), out.begin() + static_cast<std::ptrdiff_t>((1 + list_blocks) * BLOCK));

  // A head with no track is still recorded, as an empty track encoded to its full length.
  const ImdTrack no_sectors;
  for (uint8_t c = 0; c < how.cylinders; ++c) {
    const size_t block = first_track_block + size_t{c} * track_blocks;
    // List entry c holds the track's block and its length in bytes for both heads.
    put16(out.data() + BLOCK + size_t{c} * LIST_ENTRY_BYTES, block);
    put16(out.data() + BLOCK + size_t{c} * LIST_ENTRY_BYTES + 2, track_bytes);
    for (uint8_t head = 0; head < 2; ++head) {
      const ImdTrack* track = head < how.heads ? tracks[size_t{c} * 2 + head] : nullptr;
      auto cells = encode_mfm_track(track ? *track : no_sectors, {how.gap3}, side_bytes);
      if (!cells) return Error{track_name(c, head) + ": " + cells.error()};
      for (size_t i = 0; i < side_bytes; ++i) out[place_of(block * BLOCK, head, i)] = (*cells)[i];
    }
  }
  return out;
}

Result<ImdFile> read_hfe(std::span<const uint8_t> bytes) {
  if (bytes.size() < HEADER_BYTES) return Error{"it is shorter than an HFE file's header"};
  // Revision 3 is refused by name before the general signature check would call the data no HFE
  // file at all.
  if (std::memcmp(bytes.data(), SIGNATURE_V3, SIGNATURE_BYTES) == 0)
    return Error{"it is an HFE file of revision 3 (HXCHFEV3); only revision 1 (HXCPICFE) is read"};
  if (std::memcmp(bytes.data(), SIGNATURE, SIGNATURE_BYTES) != 0)
    return Error{"it does not start with HXCPICFE, the signature of an HFE file"};
  const uint8_t cylinders = bytes[9];
  const uint8_t heads = bytes[10];
  const uint8_t encoding = bytes[11];
  const uint16_t rate = get16(&bytes[12]);
  const size_t list_start = size_t{get16(&bytes[18])} * BLOCK;
  if (cylinders == 0) return Error{"it holds no tracks"};
  if (heads < 1 || heads > 2) return Error{"its header gives " + std::to_string(heads) + " heads"};
  if (encoding == ENCODING_ISOIBM_FM || encoding == ENCODING_EMU_FM)
    return Error{"it is recorded in FM (single density); the program writes MFM diskettes only"};
  if (encoding != ENCODING_ISOIBM_MFM)
    return Error{"its track encoding " + std::to_string(encoding) + " is not IBM MFM"};
  auto mode = mode_of_rate(rate);
  if (!mode) return Error{mode.error()};
  const size_t list_bytes = size_t{cylinders} * LIST_ENTRY_BYTES;
  // Block 0 holds the header, so the list must begin at the second block or later and end inside
  // the file.
  if (list_start < BLOCK || list_start + list_bytes > bytes.size())
    return Error{"its track list (at byte " + std::to_string(list_start) + ") lies outside the file"};

  ImdFile file;
  file.stamp = std::nullopt;
  // Becomes the lowest start among all list entries, which marks where the comment area ends.
  size_t first_track = bytes.size();
  for (uint8_t c = 0; c < cylinders; ++c) {
    const uint8_t* entry = &bytes[list_start + size_t{c} * LIST_ENTRY_BYTES];
    const size_t start = size_t{get16(entry)} * BLOCK;
    // The listed length covers both heads, and half of it belongs to each head; an odd length
    // drops its last byte.
    const size_t side_bytes = get16(entry + 2) / 2;
    first_track = std::min(first_track, start);
    // Only the last byte of the highest head needs checking, because place_of grows with both head
    // and index. A zero-length entry is read as an empty track.
    if (side_bytes > 0 && (start < BLOCK || place_of(start, heads - 1, side_bytes - 1) >= bytes.size()))
      return Error{"cylinder " + std::to_string(c) + ": its track (" + std::to_string(2 * side_bytes) +
                   " bytes at byte " + std::to_string(start) + ") runs past the end of the file"};
    std::vector<uint8_t> cells(side_bytes);
    for (uint8_t head = 0; head < heads; ++head) {
      for (size_t i = 0; i < side_bytes; ++i) cells[i] = bytes[place_of(start, head, i)];
      ImdTrack track{*mode, c, head, 2, {}};
      // One undecodable track fails the whole file, and the message names that track.
      if (Status decoded = decode_mfm_track(cells, track_name(c, head), track); !decoded) return Error{decoded.error()};
      file.tracks.push_back(std::move(track));
    }
  }
  const size_t list_end = list_start + blocks_for(list_bytes) * BLOCK;
  // A comment is read only if there is room between the list's last block and the first track.
  if (list_end < first_track) file.comment = comment_in(bytes.subspan(list_end, first_track - list_end));

  // What no sector was found on is no part of the diskette: the other side
  // of a single-sided one, the cylinders beyond the last formatted.
  const auto holds_sectors = [](const ImdTrack& t) { return !t.sectors.empty(); };
  // All head 1 tracks are dropped together, and only when none of them holds a sector.
  if (std::none_of(file.tracks.begin(), file.tracks.end(),
                   [&](const ImdTrack& t) { return t.head == 1 && holds_sectors(t); }))
    std::erase_if(file.tracks, [](const ImdTrack& t) { return t.head == 1; });
  // Tracks were pushed in cylinder order, so the back is always the highest cylinder. Empty
  // cylinders are dropped from the end; for example, a diskette formatted to 40 cylinders, stored
  // in an 80-cylinder file, comes back with 40.
  while (!file.tracks.empty()) {
    const uint8_t last = file.tracks.back().cylinder;
    if (std::any_of(file.tracks.begin(), file.tracks.end(),
                    [&](const ImdTrack& t) { return t.cylinder == last && holds_sectors(t); }))
      break;
    std::erase_if(file.tracks, [&](const ImdTrack& t) { return t.cylinder == last; });
  }
  return file;
}

}  // namespace sfx
