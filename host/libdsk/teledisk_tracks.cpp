/*
 * Turns a TeleDisk file into the ImdFile model. It bounds the file's size, makes it plain and
 * walks its records before libdsk sees it. Each recorded track becomes a LibdskPlace with the
 * header's data rate, and the track is FM when either the header or the track says so. Once
 * libdsk's "tele" driver has read the tracks, each result is paired by position with its recorded
 * track. Counts, ids and data checks are compared between the two, flags are taken from the file's
 * records, and bytes are taken from libdsk.
 */
#include "host/libdsk/teledisk_tracks.h"

#include "host/libdsk/libdsk_disk.h"
#include "host/libdsk/teledisk_file.h"
#include "host/text/track_name.h"
#include "host/util/input_limits.h"

namespace sfx {
namespace {

// The cylinder and sector limits of input_limits.h, with MAX_TRACK_FILE_BYTES as the most that
// expansion may produce.
constexpr TelediskBounds BOUNDS{MAX_TRACK_FILE_CYLINDERS, MAX_SECTORS_PER_TRACK, MAX_TRACK_FILE_BYTES};

// The header's rate field has two bits, so both 2 and 3 are read as 500 kbit/s; kilobits_of maps
// the values the same way.
uint8_t mode_of(uint8_t data_rate, bool fm) {
  switch (data_rate) {
    case 0: return fm ? IMD_FM_250K : IMD_MFM_250K;
    case 1: return fm ? IMD_FM_300K : IMD_MFM_300K;
    default: return fm ? IMD_FM_500K : IMD_MFM_500K;
  }
}

unsigned kilobits_of(uint8_t data_rate) { return data_rate == 0 ? 250 : data_rate == 1 ? 300 : 500; }

// The comment block: its date, and its lines (each ended by a NUL).
void read_comment(std::span<const uint8_t> plain, ImdFile& file) {
  // The comment's length and check were already verified by read_teledisk_layout, so the subspan
  // below stays inside the file.
  if (!(plain[7] & 0x80) || plain.size() < TELEDISK_HEADER_BYTES + 10) return;
  const auto head = plain.subspan(TELEDISK_HEADER_BYTES, 10);
  // The year is stored as an offset from 1900 and the month counts from 0, hence the two
  // additions.
  file.stamp = ImdStamp{static_cast<uint16_t>(1900 + head[4]), static_cast<uint8_t>(head[5] + 1), head[6], head[7],
                        head[8], head[9]};
  const size_t length = static_cast<size_t>(head[2] | head[3] << 8);
  // NUL bytes end lines and become newlines, and trailing newlines are dropped.
  for (uint8_t c : plain.subspan(TELEDISK_HEADER_BYTES + 10, length)) file.comment += c ? static_cast<char>(c) : '\n';
  while (!file.comment.empty() && file.comment.back() == '\n') file.comment.pop_back();
}

}  // namespace

Result<ImdFile> read_teledisk_tracks(std::span<const uint8_t> bytes) {
  // Refused before expansion or parsing, so oversized input costs no more than this comparison.
  if (bytes.size() > MAX_TRACK_FILE_BYTES)
    return Error{"it holds more than " + std::to_string(MAX_TRACK_FILE_BYTES) + " bytes, more than " +
                 TELEDISK_FILE_LIMIT.what};
  // libdsk expands an advanced file without a bound on the output (into a
  // temporary file of its own): it is expanded here, within the bound, and
  // libdsk reads the plain file.
  auto plain = plain_teledisk(bytes, BOUNDS);
  if (!plain) return Error{plain.error()};
  // libdsk neither checks the records' lengths and check values nor reports
  // a sector's flags: the records are walked here first.
  auto layout = read_teledisk_layout(*plain, BOUNDS);
  if (!layout) return Error{layout.error()};
  std::vector<LibdskPlace> places;
  for (const TelediskTrack& t : layout->tracks)
    places.push_back({t.cylinder, t.head, kilobits_of(layout->data_rate), t.fm || layout->fm});
  auto disk = read_with_libdsk(*plain, "tele", places);
  if (!disk) return Error{disk.error()};

  ImdFile file;
  read_comment(*plain, file);
  // The places were built from layout->tracks in this order, so track i of libdsk's result is
  // paired with recorded track i.
  for (size_t i = 0; i < layout->tracks.size(); ++i) {
    const TelediskTrack& t = layout->tracks[i];
    const LibdskTrack& read = disk->tracks[i];
    const std::string name = track_name(t.cylinder, t.head);
    ImdTrack track;
    track.mode = mode_of(layout->data_rate, t.fm || layout->fm);
    track.cylinder = t.cylinder;
    track.head = t.head;
    // The first sector's size code stands for the whole track, and mixed sizes are refused below;
    // an empty track takes code 2 (512 bytes).
    track.size_code = t.sectors.empty() ? 2 : t.sectors.front().size_code;
    if (read.sectors.size() != t.sectors.size())
      return Error{name + ": libdsk finds " + std::to_string(read.sectors.size()) + " sectors, its header says " +
                   std::to_string(t.sectors.size())};
    for (size_t s = 0; s < t.sectors.size(); ++s) {
      const TelediskSector& recorded = t.sectors[s];
      const LibdskSector& got = read.sectors[s];
      const std::string where = name + ": sector " + std::to_string(recorded.id);
      if (recorded.size_code != track.size_code) return Error{name + " mixes sectors of different sizes"};
      // libdsk must give the same address fields in the same order, or its data would be
      // attributed to the wrong sector.
      if (got.id != recorded.id || got.cylinder_id != recorded.cylinder_id || got.head_id != recorded.head_id)
        return Error{name + ": libdsk gives sector " + std::to_string(got.id) + " where the file has sector " +
                     std::to_string(recorded.id)};
      ImdSector sector;
      sector.id = recorded.id;
      sector.cylinder_id = recorded.cylinder_id;
      sector.head_id = recorded.head_id;
      sector.deleted = (recorded.flags & TELEDISK_DELETED) != 0;
      sector.data_error = (recorded.flags & TELEDISK_DATA_ERROR) != 0;
      sector.has_data = recorded.has_data();
      if (sector.has_data) {
        if (!got.read) return Error{where + ": libdsk cannot read its data"};
        // Sectors flagged with a data error are not checked, since their bytes were recorded as
        // bad; the check compares the low byte of the CRC.
        if (!sector.data_error && (teledisk_crc(got.bytes) & 0xFF) != recorded.check)
          return Error{where + ": its data fails its check (CRC)"};
        sector.bytes = got.bytes;
      }
      track.sectors.push_back(std::move(sector));
    }
    file.tracks.push_back(std::move(track));
  }
  return file;
}

}  // namespace sfx
