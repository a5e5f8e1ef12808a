/*
 * Records a packed image as the diskette the program writes, in ImageDisk and HFE files.
 * tracks_as_formatted lays the image onto every formatted track, using the ids that the header's
 * interleave, skew and sector base give. recorded_file turns those tracks into an ImdFile, with a
 * comment and stamp taken from the header. imd_file_of_diskette and hfe_file_of_diskette check the
 * rate and write the file. facts_named_in_comment reads back the first comment line that
 * comment_of writes, so the two must keep one wording.
 */
#include "host/disk_image/formatted_diskette.h"

#include <algorithm>
#include <cstdio>

#include "common/dos_date_time.h"
#include "diskette/device_params.h"
#include "diskette/drive_discovery.h"
#include "diskette/sector_layout.h"
#include "diskette/write_formats.h"
#include "host/hfe/hfe_file.h"
#include "host/imd/imd_file.h"
#include "host/inspect/fault_text.h"
#include "host/pack/image_sizes.h"

namespace sfx {
namespace {

constexpr uint8_t SIZE_CODE_512 = 2;
// The comment's first line starts with COMMENT_TOOL and has COMMENT_IMAGE after the size name;
// facts_named_in_comment looks for both.
const std::string COMMENT_TOOL = "sfxdisk ";
const std::string COMMENT_IMAGE = " image";

// The transfer rate of each format in a drive turning at 300 rpm.
constexpr uint16_t FORMAT_KBPS[FORMAT_COUNT] = {250, 250, 500, 500, 1000};

// A format is named after the image size that fills it.
std::string format_name(uint8_t format) {
  // The size whose sectors per track fill the format: for the 9-sector format shared by 160K and
  // 180K, 160K keeps 8 and is passed over, so the name is 180K. If no size fills the format, the
  // name is empty.
  for (const ImageSize& s : image_sizes)
    if (s.format == format && s.sectors_per_track == format_sectors_per_track(format_params[format])) return s.name;
  return "";
}

std::string size_name(const ImageHeader& h) {
  // Empty when the header's geometry is no standard size; comment_of then spells the geometry out.
  const ImageSize* size = image_size_of_geometry(h.format_cylinders, h.heads, h.sectors_per_track);
  return size ? size->name : "";
}

std::string comment_of(const PayloadInfo& info) {
  const ImageHeader& h = info.header;
  const std::string name = size_name(h);
  std::string comment = COMMENT_TOOL;
  if (!name.empty())
    comment += name + COMMENT_IMAGE;
  else
    comment += "image of " + std::to_string(h.format_cylinders) + " cylinders, " + std::to_string(h.heads) +
               " heads and " + std::to_string(h.sectors_per_track) + " sectors per track";
  // Example first line: "sfxdisk 160K image, interleave 1, skew 2, sector base 0", then CR LF.
  comment += ", interleave " + std::to_string(h.interleave) + ", skew " + std::to_string(h.skew) + ", sector base " +
             std::to_string(h.sector_base) + "\r\n";
  // The comment is ASCII text that a 1Ah would end.
  for (const std::string& line : info.description_lines) {
    // Bytes from 80h up fail this test whether char is signed or not, so they become '?' as well.
    for (char c : line) comment += (c >= 32 && c < 127) ? c : '?';
    comment += "\r\n";
  }
  return comment;
}

ImdStamp stamp_of(const ImageHeader& h) {
  // The header's packed DOS time and date, unpacked into the fields an ImageDisk header line
  // holds.
  const DosDateTime t = unpack_dos_date_time(h.image_time, h.image_date);
  return ImdStamp{t.year, t.month, t.day, t.hours, t.minutes, t.seconds};
}

// The speed of the format's own drive, and the gap between sectors that
// formatting leaves (the usual values for 512-byte sectors of each format).
constexpr uint16_t FORMAT_RPM[FORMAT_COUNT] = {300, 300, 360, 300, 300};
constexpr uint8_t FORMAT_GAP3[FORMAT_COUNT] = {0x50, 0x50, 0x54, 0x6C, 0x53};

// The format whose tracks hold `sectors` sectors.
Result<uint8_t> format_of_sectors(size_t sectors) {
  // The first format with that many sectors per track, or an error.
  for (uint8_t f = 0; f < FORMAT_COUNT; ++f)
    if (format_sectors_per_track(format_params[f]) == sectors) return f;
  return Error{"no diskette format has " + std::to_string(sectors) + " sectors per track"};
}

HfeRecording hfe_recording_of(uint8_t format) {
  HfeRecording how;
  how.kbit_per_second = FORMAT_KBPS[format];
  how.rpm = FORMAT_RPM[format];
  // 250 kbit/s formats use the double-density interface mode; the rest use high density.
  how.interface_mode = FORMAT_KBPS[format] == 250 ? HFE_IBMPC_DD : HFE_IBMPC_HD;
  how.gap3 = FORMAT_GAP3[format];
  return how;
}

Status check_hfe_format(uint8_t format) {
  // Only rates above 500 kbit/s are refused; in FORMAT_KBPS that is the last format, at 1000.
  if (FORMAT_KBPS[format] > 500)
    return Error{"HFE files cannot hold the " + format_name(format) + " format (" +
                 std::to_string(format_sectors_per_track(format_params[format])) +
                 " sectors per track): its tracks at 1 Mbit/s are longer than an HFE track can be"};
  return ok_status();
}

}  // namespace

DriveSpeed drive_speed_of_device(uint8_t device_type) {
  // These device types turn at 360 rpm; every other type turns at 300.
  const bool turns_at_360 =
      device_type == DEVICE_1200K || device_type == DEVICE_8INCH_SD || device_type == DEVICE_8INCH_DD;
  return turns_at_360 ? DriveSpeed::rpm360 : DriveSpeed::rpm300;
}

DriveSpeed drive_speed_of_type(uint8_t drive_type) {
  // Only a drive whose own kind is the 1.2M drive is taken to turn at 360 rpm.
  const uint8_t device_type = own_kind_drive_type(drive_type) == DRIVE_1200K ? DEVICE_1200K : DEVICE_OTHER;
  return drive_speed_of_device(device_type);
}

Result<uint8_t> imd_mode_for(uint8_t sectors, DriveSpeed speed) {
  for (uint8_t f = 0; f < FORMAT_COUNT; ++f) {
    if (format_sectors_per_track(format_params[f]) != sectors) continue;
    switch (FORMAT_KBPS[f]) {
      // A 250 kbit/s format read in a 360 rpm drive passes at 250 × 360 / 300 = 300 kbit/s, hence
      // the 300K mode.
      case 250: return speed == DriveSpeed::rpm360 ? IMD_MFM_300K : IMD_MFM_250K;
      case 500: return IMD_MFM_500K;
      default:
        return Error{"ImageDisk files cannot hold the " + format_name(f) + " format (" +
                     std::to_string(sectors) + " sectors per track): it is recorded at 1 Mbit/s, for which "
                     "ImageDisk has no mode"};
    }
  }
  return Error{"no diskette format has " + std::to_string(sectors) + " sectors per track"};
}

Status check_imd_recordable(const ImageHeader& h) {
  // The header's format in its own drive, then whether that format has an ImageDisk mode at the
  // drive's speed.
  auto format = own_drive_format(h);
  if (!format) return Error{format.error()};
  auto mode = imd_mode_for(format_sectors_per_track(format_params[*format]), drive_speed_of_type(h.drive_type));
  if (!mode) return Error{mode.error()};
  return ok_status();
}

Result<std::vector<RecordedTrack>> tracks_as_formatted(const ImageHeader& h, std::span<const uint8_t> image) {
  auto format = own_drive_format(h);
  if (!format) return Error{format.error()};
  const FormatParams& params = format_params[*format];
  // A track in the image holds sectors_per_track sectors, which may be fewer than the n sectors
  // the format lays down.
  const size_t track_bytes = size_t{h.sectors_per_track} * SECTOR_BYTES;
  // Every formatted cylinder must be present in the image, even those from data_cylinders on,
  // which are never written.
  if (image.size() < size_t{h.format_cylinders} * h.heads * track_bytes)
    return Error{"the image is shorter than the cylinders its header formats"};
  const uint8_t n = format_sectors_per_track(params);
  uint8_t order[MAX_SECTORS_PER_TRACK];
  uint8_t ids[MAX_SECTORS_PER_TRACK];
  // order depends only on the base and interleave; track_sector_ids derives each track's ids from
  // it, using the skew and the track's place.
  build_sector_order(order, n, h.sector_base, h.interleave);
  std::vector<RecordedTrack> tracks;
  for (uint8_t c = 0; c < h.format_cylinders; ++c) {
    for (uint8_t head = 0; head < h.heads; ++head) {
      track_sector_ids(order, n, h.skew, h.heads, c, head, ids);
      RecordedTrack track{c, head, {}};
      // The write puts the image's sectors of the track on ids base + 1 upward.
      const uint8_t* track_data = image.data() + (size_t{c} * h.heads + head) * track_bytes;
      for (uint8_t i = 0; i < n; ++i) {
        // The index among the track's image sectors; in uint8_t arithmetic, an id at or below the
        // base wraps to a large index.
        const uint8_t index = static_cast<uint8_t>(ids[i] - h.sector_base - 1);
        // Example for 160K with base 0: ids 1 to 8 take image sectors 0 to 7. Id 9 gives index 8,
        // not below 8, so it stays unwritten, as do all sectors from cylinder data_cylinders on.
        const bool written = c < h.data_cylinders && index < h.sectors_per_track;
        // Unwritten sectors carry a null pointer; the others point into `image`, which must
        // outlive the tracks returned.
        track.sectors.push_back({ids[i], written ? track_data + size_t{index} * SECTOR_BYTES : nullptr});
      }
      tracks.push_back(std::move(track));
    }
  }
  return tracks;
}

namespace {

// The tracks in the model of every file that records sectors with their ids.
ImdFile recorded_file(const PayloadInfo& info, std::span<const RecordedTrack> tracks, DriveSpeed speed) {
  ImdFile file;
  file.stamp = stamp_of(info.header);
  file.comment = comment_of(info);
  for (const RecordedTrack& t : tracks) {
    // imd_file_of_diskette checks every track's mode first, so the fallback below only reaches HFE
    // files.
    auto mode = imd_mode_for(static_cast<uint8_t>(t.sectors.size()), speed);
    // HFE files take their rate from the format, not from a mode.
    const uint8_t track_mode = mode ? *mode : uint8_t{IMD_MFM_500K};
    ImdTrack track{track_mode, t.cylinder, t.head, SIZE_CODE_512, {}};
    for (const RecordedSector& s : t.sectors) {
      ImdSector sector;
      sector.id = s.id;
      sector.cylinder_id = t.cylinder;
      sector.head_id = t.head;
      // A sector with data keeps its 512 bytes; the others record only the formatting filler byte.
      if (s.data)
        sector.bytes.assign(s.data, s.data + SECTOR_BYTES);
      else
        sector.fill = FORMAT_FILLER;
      track.sectors.push_back(std::move(sector));
    }
    file.tracks.push_back(std::move(track));
  }
  return file;
}

}  // namespace

Result<std::vector<uint8_t>> imd_file_of_diskette(const PayloadInfo& info, std::span<const RecordedTrack> tracks,
                                                  DriveSpeed speed) {
  // Every track needs an ImageDisk mode before anything is written; the first track without one
  // gives the error.
  for (const RecordedTrack& t : tracks)
    if (auto mode = imd_mode_for(static_cast<uint8_t>(t.sectors.size()), speed); !mode) return Error{mode.error()};
  return write_imd(recorded_file(info, tracks, speed));
}

Status check_hfe_recordable(const ImageHeader& h) {
  auto format = own_drive_format(h);
  if (!format) return Error{format.error()};
  return check_hfe_format(*format);
}

Result<std::vector<uint8_t>> hfe_file_of_diskette(const PayloadInfo& info, std::span<const RecordedTrack> tracks) {
  // The format is that of the tracks formatted; one that was not (a copy
  // that stopped early) is recorded as a rotation without sectors.
  const auto formatted = std::find_if(tracks.begin(), tracks.end(), [](const RecordedTrack& t) { return !t.sectors.empty(); });
  // With no formatted track, there is no format to record.
  if (formatted == tracks.end()) return Error{"the diskette holds no formatted track"};
  auto format = format_of_sectors(formatted->sectors.size());
  if (!format) return Error{format.error()};
  if (Status recordable = check_hfe_format(*format); !recordable) return Error{recordable.error()};
  // rpm300 here only picks the mode numbers; the HFE rate and speed come from hfe_recording_of.
  const ImdFile file = recorded_file(info, tracks, DriveSpeed::rpm300);
  HfeRecording how = hfe_recording_of(*format);
  // The header's geometry, grown to cover any track lying past it.
  how.cylinders = info.header.format_cylinders;
  how.heads = info.header.heads;
  for (const RecordedTrack& t : tracks) {
    how.cylinders = std::max<uint8_t>(how.cylinders, static_cast<uint8_t>(t.cylinder + 1));
    how.heads = std::max<uint8_t>(how.heads, static_cast<uint8_t>(t.head + 1));
  }
  return write_hfe(file, how);
}

CommentFacts facts_named_in_comment(const std::string& comment) {
  CommentFacts facts;
  // A comment that does not start with COMMENT_TOOL names nothing, and the facts stay empty.
  if (comment.compare(0, COMMENT_TOOL.size(), COMMENT_TOOL) != 0) return facts;
  // Only the first line, up to '\n', so it still ends in '\r'.
  const std::string line = comment.substr(0, comment.find('\n'));
  const size_t end = line.find(COMMENT_IMAGE, COMMENT_TOOL.size());
  if (end == std::string::npos) return facts;
  const std::string name = line.substr(COMMENT_TOOL.size(), end - COMMENT_TOOL.size());
  for (const ImageSize& s : image_sizes)
    if (name == s.name) facts.size = name;
  int interleave, skew, base;
  char after;
  const std::string rest = line.substr(end + COMMENT_IMAGE.size());
  // The layout needs the exact wording, a '\r' right after the base, and values within the ranges
  // of SectorLayout's fields. For example, ", interleave 1, skew 2, sector base 0\r" gives {1, 2,
  // 0}.
  if (std::sscanf(rest.c_str(), ", interleave %d, skew %d, sector base %d%c", &interleave, &skew, &base, &after) ==
          4 &&
      after == '\r' && interleave >= 0 && interleave <= 255 && skew >= -128 && skew <= 127 && base >= 0 && base <= 255)
    facts.layout = SectorLayout{static_cast<uint8_t>(interleave), static_cast<int8_t>(skew), static_cast<uint8_t>(base)};
  // Description lines are read only from comments whose layout was read.
  if (!facts.layout) return facts;
  // The lines after the first, split at CR LF; a trailing CR LF adds no empty line. Example:
  // "…\r\nDisk one\r\ncaf? ?\r\n" gives "Disk one" and "caf? ?".
  for (size_t at = line.size() + 1; at < comment.size();) {
    const size_t end = comment.find("\r\n", at);
    facts.description.push_back(comment.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? comment.size() : end + 2;
  }
  return facts;
}

}  // namespace sfx
