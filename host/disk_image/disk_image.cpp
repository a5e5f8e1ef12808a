/*
 * Turns diskette files into the raw images the packer takes, and packed images back into files.
 * Raw images pass through unchanged. ImageDisk, TeleDisk and CopyQM files are first read into an
 * ImdFile. disk_image_from_tracks then checks each track, orders the tracks by cylinder and head,
 * finds the standard size and sector layout, and copies each track's sectors by id into the image.
 * Writing goes the other way through formatted_diskette.h, where the header's own drive decides
 * the tracks and their mode.
 */
#include "host/disk_image/disk_image.h"

#include <algorithm>
#include <map>

#include "common/dos_date_time.h"
#include "diskette/write_formats.h"
#include "host/disk_image/formatted_diskette.h"
#include "host/imd/imd_file.h"
#include "host/libdsk/copyqm_tracks.h"
#include "host/libdsk/teledisk_tracks.h"
#include "host/pack/image_sizes.h"
#include "host/text/track_name.h"
#include "host/util/command_input.h"

namespace sfx {
namespace {

// ImageDisk's size code for 512-byte sectors; check_track refuses a track with any other code.
constexpr uint8_t SIZE_CODE_512 = 2;

// What the payload cannot express of one track: FM, other sector sizes,
// address fields naming another track, sectors without good data.
Status check_track(const ImdTrack& t) {
  // The checks run in a fixed order, and only the first failure is reported, naming the track and,
  // for sector faults, the sector id.
  const std::string name = track_name(t.cylinder, t.head);
  if (imd_mode_is_fm(t.mode))
    return Error{name + " is recorded in FM (single density); the program writes MFM diskettes only"};
  if (t.size_code != SIZE_CODE_512)
    return Error{name + " has sectors of " + std::to_string(imd_sector_bytes(t.size_code)) +
                 " bytes; the program writes 512-byte sectors only"};
  for (const ImdSector& s : t.sectors) {
    const std::string sector = name + ": sector " + std::to_string(s.id);
    if (s.cylinder_id != t.cylinder || s.head_id != t.head)
      return Error{sector + " is addressed as " + track_name(s.cylinder_id, s.head_id) +
                   "; the program numbers sectors with their own track"};
    if (!s.has_data) return Error{sector + " holds no data (it could not be read)"};
    if (s.deleted) return Error{sector + " has a deleted-data mark, which the program does not write"};
    if (s.data_error) return Error{sector + " was read with a data error"};
  }
  return ok_status();
}

std::string size_names() {
  std::string text;
  // Joins the names of all image sizes with ", " for the error that lists them.
  for (const ImageSize& s : image_sizes) text += (text.empty() ? "" : ", ") + std::string(s.name);
  return text;
}

std::optional<DosStamp> dos_stamp_of(const std::optional<ImdStamp>& s) {
  // No stamp when the file has none, or when its date and time are not one DOS can store; a 1979
  // date, before the DOS epoch, leaves the image undated.
  if (!s || !is_real_dos_date_time({s->year, s->month, s->day, s->hours, s->minutes, s->seconds})) return std::nullopt;
  return DosStamp{pack_dos_time(s->hours, s->minutes, s->seconds), pack_dos_date(s->year, s->month, s->day)};
}

// The standard size of the tracks: their cylinders, heads and sectors, or
// fewer sectors per track when the comment names a size written so.
Result<ImageSize> image_size_of(const std::string& comment, uint8_t cylinders, uint8_t heads, uint8_t sectors) {
  // Without a matching named size, the tracks' own sector count is the image's.
  uint8_t image_sectors = sectors;
  // Example: 40 cylinders, one head, 9-sector tracks, with a comment naming 160K. 160K matches the
  // geometry and its format records 9 sectors, so the image takes 8 sectors per track instead of
  // 9. A named size that does not fit the tracks changes nothing.
  if (const auto named = facts_named_in_comment(comment).size) {
    for (const ImageSize& s : image_sizes)
      if (s.name == *named && s.cylinders == cylinders && s.heads == heads &&
          format_sectors_per_track(format_params[s.format]) == sectors)
        image_sectors = s.sectors_per_track;
  }
  // A geometry with no standard size is refused with the list of all sizes.
  if (const ImageSize* size = image_size_of_geometry(cylinders, heads, image_sectors)) return *size;
  return Error{"its tracks (" + std::to_string(cylinders) + " cylinders, " + std::to_string(heads) + " heads, " +
               std::to_string(sectors) + " sectors per track) hold no standard diskette image; sizes: " + size_names()};
}

}  // namespace

DiskFileType disk_file_type_of(const std::filesystem::path& path) {
  return has_imagedisk_extension(path.string()) ? DiskFileType::imagedisk : DiskFileType::raw;
}

std::optional<DiskFileType> disk_file_type_named(const std::string& name) {
  if (name == "img") return DiskFileType::raw;
  if (name == "imd") return DiskFileType::imagedisk;
  return std::nullopt;
}

Result<DiskImage> read_disk_image(const std::filesystem::path& path) {
  auto input = read_command_input(path.string(), DISKETTE_IMAGES);
  if (!input) return Error{input.error()};
  return disk_image_of_file(path, std::move(input->file.bytes));
}

Result<DiskImage> disk_image_of_file(const std::filesystem::path& name, std::vector<uint8_t> bytes) {
  // TeleDisk and CopyQM files are known by their content (track_file_kind), before the extension
  // is looked at.
  if (const auto kind = track_file_kind(name.string(), bytes)) {
    auto image = disk_image_from_track_file(*kind, bytes);
    // Errors from a standard stream name "standard input" instead of the name given.
    const std::string shown = is_standard_stream(name.string()) ? "standard input" : name.string();
    if (!image) return Error{shown + ": " + image.error()};
    return image;
  }
  // Otherwise the extension decides: any name not ending in .imd is a raw image, kept as it is
  // with no layout or stamp.
  if (disk_file_type_of(name) == DiskFileType::raw) return DiskImage{std::move(bytes), std::nullopt, std::nullopt};
  auto image = disk_image_from_imd(bytes);
  if (!image) return Error{name.string() + ": " + image.error()};
  return image;
}

Result<DiskImage> disk_image_from_imd(std::span<const uint8_t> bytes) {
  auto file = parse_imd(bytes);
  if (!file) return Error{file.error()};
  return disk_image_from_tracks(*file);
}

Result<DiskImage> disk_image_from_track_file(InputKind kind, std::span<const uint8_t> bytes) {
  // Any kind other than copyqm_file goes to the TeleDisk reader.
  auto file = kind == InputKind::copyqm_file ? read_copyqm_tracks(bytes) : read_teledisk_tracks(bytes);
  if (!file) return Error{file.error()};
  return disk_image_from_tracks(*file);
}

Result<DiskImage> disk_image_from_tracks(const ImdFile& file) {
  if (file.tracks.empty()) return Error{"it holds no tracks"};

  // Keyed by (cylinder, head), so a second track at one place fails its insert at once, and the
  // later loop can look places up in order.
  std::map<std::pair<uint8_t, uint8_t>, const ImdTrack*> by_place;
  uint8_t last_cylinder = 0;
  // Any track on head 1 makes the diskette two-headed.
  uint8_t heads = 1;
  for (const ImdTrack& t : file.tracks) {
    if (!by_place.emplace(std::pair{t.cylinder, t.head}, &t).second)
      return Error{track_name(t.cylinder, t.head) + " appears twice"};
    if (Status s = check_track(t); !s) return Error{s.error()};
    last_cylinder = std::max(last_cylinder, t.cylinder);
    if (t.head == 1) heads = 2;
  }
  // Unsigned so that cylinder 255 gives 256 cylinders instead of wrapping to 0.
  const unsigned cylinders = last_cylinder + 1u;
  if (cylinders > MAX_CYLINDERS) return Error{"it has " + std::to_string(cylinders) + " cylinders"};

  std::vector<const ImdTrack*> tracks;  // cylinder by cylinder, head by head
  // Every place from cylinder 0 up to the highest one, on every head, must hold a track; a gap is
  // reported as missing.
  for (unsigned c = 0; c < cylinders; ++c) {
    for (uint8_t h = 0; h < heads; ++h) {
      const auto it = by_place.find({static_cast<uint8_t>(c), h});
      if (it == by_place.end()) return Error{track_name(static_cast<uint8_t>(c), h) + " is missing"};
      tracks.push_back(it->second);
    }
  }
  // Every track must hold as many sectors as cylinder 0 head 0, the first in order.
  const size_t sectors = tracks.front()->sectors.size();
  if (sectors == 0) return Error{"cylinder 0 head 0 holds no sectors"};
  for (const ImdTrack* t : tracks)
    if (t->sectors.size() != sectors)
      return Error{track_name(t->cylinder, t->head) + " has " + std::to_string(t->sectors.size()) +
                   " sectors, cylinder 0 head 0 has " + std::to_string(sectors)};

  auto size = image_size_of(file.comment, static_cast<uint8_t>(cylinders), heads, static_cast<uint8_t>(sectors));
  if (!size) return Error{size.error()};
  // The format may record more sectors than the image keeps (9 for 160K's 8), and the layout
  // search works on the format's count.
  const uint8_t format_sectors = format_sectors_per_track(format_params[size->format]);
  // Each track's ids in physical order, as the input of the layout search.
  std::vector<TrackIds> ids;
  for (const ImdTrack* t : tracks) {
    TrackIds track{t->cylinder, t->head, {}};
    for (const ImdSector& s : t->sectors) track.ids.push_back(s.id);
    ids.push_back(std::move(track));
  }
  // A layout named in the comment is handed to the search with the ids; the description is kept
  // only when such a layout was read.
  const CommentFacts facts = facts_named_in_comment(file.comment);
  auto layout = find_sector_layout(ids, format_sectors, heads, facts.layout);
  if (!layout) return Error{layout.error()};

  DiskImage image{{}, *layout, dos_stamp_of(file.stamp),
                  facts.layout ? std::optional(facts.description) : std::nullopt};
  // Sized from the standard size, then filled in track order, SECTOR_BYTES at a time.
  image.bytes.resize(image_bytes_of(*size));
  uint8_t* out = image.bytes.data();
  for (const ImdTrack* t : tracks) {
    // Only the image's sectors are copied, ids sector_base + 1 upward. With base 128 and 9 sectors
    // per track that is ids 129 to 137; a format's extra sector past these is left out.
    for (uint8_t i = 0; i < size->sectors_per_track; ++i) {
      const uint8_t id = static_cast<uint8_t>(layout->sector_base + 1 + i);
      const auto s = std::find_if(t->sectors.begin(), t->sectors.end(), [&](const ImdSector& s) { return s.id == id; });
      // A missing id, or a sector that copy_sector_bytes cannot copy, is reported with its track
      // and id.
      if (s == t->sectors.end() || !copy_sector_bytes(*s, SECTOR_BYTES, out))
        return Error{track_name(t->cylinder, t->head) + ": sector " + std::to_string(id) + " cannot be read"};
      out += SECTOR_BYTES;
    }
  }
  return image;
}

Status check_packed_image_file(const PayloadInfo& info, DiskFileType type) {
  // Raw images can always be written; ImageDisk files only when the header's format has an
  // ImageDisk mode in its drive.
  return type == DiskFileType::raw ? ok_status() : check_imd_recordable(info.header);
}

Result<std::vector<uint8_t>> packed_image_file(const PayloadInfo& info, std::span<const uint8_t> image,
                                               DiskFileType type) {
  if (type == DiskFileType::raw) return std::vector<uint8_t>(image.begin(), image.end());
  // Otherwise the diskette is rebuilt as the program formats it, then recorded at the speed of the
  // header's drive type.
  auto tracks = tracks_as_formatted(info.header, image);
  if (!tracks) return Error{tracks.error()};
  return imd_file_of_diskette(info, *tracks, drive_speed_of_type(info.header.drive_type));
}

}  // namespace sfx
