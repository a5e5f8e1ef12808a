/*
 * Describes the emulated machine's drives and stores the sectors of the diskettes in them. A drive
 * name, or a drive type looked up in a name table, becomes a DriveSpec, and default_bpb builds
 * that drive's starting BPB from it. A Diskette keeps only the tracks formatted so far, keyed by
 * (cylinder, head). format_track creates or replaces a track, track() and Track::find reach
 * sectors by id, and raw_image flattens the tracks into an image.
 */
#include "host/dos_machine/emulated_drives.h"

#include <algorithm>
#include <cctype>

#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"

namespace sfx {

namespace {

// A floppy drive whose default BPB is one of the program's formats; its
// tracks hold as many sectors as that format has.
DriveSpec floppy_drive(uint8_t device_type, uint8_t format, uint8_t cylinders) {
  // Default and maximum sectors per track are both set to the format's count, so these drives
  // never take more sectors per track than their default format has.
  const uint8_t sectors = format_sectors_per_track(format_params[format]);
  return DriveSpec{DriveKind::floppy, device_type, sectors, cylinders, sectors, format};
}

DriveSpec floppy_drive(uint8_t device_type, uint8_t format) {
  return floppy_drive(device_type, format, format_params[format].cylinders);
}

}  // namespace

std::optional<DriveSpec> drive_spec_named(const std::string& name) {
  std::string n;
  // Lower-casing makes names case-blind, so "1.44M" and "1.44m" give the same drive. The unsigned
  // char cast keeps tolower defined for bytes above 7Fh.
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "360k") return floppy_drive(DEVICE_360K, FORMAT_360K);
  if (n == "1.2m") return floppy_drive(DEVICE_1200K, FORMAT_1200K);
  if (n == "720k") return floppy_drive(DEVICE_720K, FORMAT_720K);
  if (n == "1.44m") return floppy_drive(DEVICE_OTHER, FORMAT_1440K);
  if (n == "2.88m") return floppy_drive(DEVICE_2880K, FORMAT_2880K);
  if (n == "2.88m/7") return floppy_drive(DEVICE_OTHER, FORMAT_2880K);
  if (n == "8inch") return floppy_drive(DEVICE_8INCH_DD, FORMAT_1200K, 77);  // 77 cylinders, as 8-inch drives have
  if (n == "fixed") return DriveSpec{DriveKind::fixed_disk, DEVICE_FIXED, 0, 0, 0, 0};
  // This gives kind none with every field zero, while an unknown name gives nullopt, so callers
  // can tell the two apart.
  if (n == "none") return DriveSpec{};
  return std::nullopt;
}

DriveSpec drive_spec_for_type(uint8_t drive_type) {
  static const char* const NAMES[] = {"1.44m", "360k", "1.2m", "720k", "1.44m", "", "2.88m"};
  const uint8_t type = own_kind_drive_type(drive_type);
  return *drive_spec_named(NAMES[type <= 6 ? type : 0]);
}

std::array<uint8_t, BPB_BYTES> default_bpb(const DriveSpec& spec) {
  std::array<uint8_t, BPB_BYTES> bpb{};
  if (spec.kind == DriveKind::floppy) {
    // Bytes past FORMAT_BPB_BYTES keep the zeros from bpb{}, and a drive of kind none gets a
    // zero-filled array.
    std::copy_n(format_params[spec.default_format].bpb, FORMAT_BPB_BYTES, bpb.begin());
  } else if (spec.kind == DriveKind::fixed_disk) {
    // A 32M partition: 63 sectors per track, 16 heads.
    const uint8_t fixed[FORMAT_BPB_BYTES] = {0x00, 0x02, 4, 1, 0, 2, 0x00, 0x02, 0x00, 0x00, 0xF8,
                                             0x40, 0x00, 63, 0x00, 16, 0x00};
    std::copy_n(fixed, FORMAT_BPB_BYTES, bpb.begin());
  }
  return bpb;
}

Sector* Track::find(uint8_t id) {
  for (Sector& s : sectors)
    if (s.id == id) return &s;
  return nullptr;
}

void Diskette::format_track(uint8_t cylinder, uint8_t head, const std::vector<uint8_t>& ids) {
  // operator[] creates the track if it was never formatted. Reformatting an existing track drops
  // every old sector along with its data.
  Track& t = tracks_[{cylinder, head}];
  t.sectors.clear();
  for (uint8_t id : ids) {
    Sector s{id, false, {}};
    s.data.fill(FORMAT_FILLER);
    t.sectors.push_back(s);
  }
}

Track* Diskette::track(uint8_t cylinder, uint8_t head) {
  auto it = tracks_.find({cylinder, head});
  return it == tracks_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> Diskette::raw_image(uint8_t cylinders, uint8_t heads, uint8_t sectors_per_track) const {
  std::vector<uint8_t> image;
  image.reserve(size_t{cylinders} * heads * sectors_per_track * EMULATED_SECTOR_BYTES);
  for (uint8_t c = 0; c < cylinders; ++c) {
    for (uint8_t h = 0; h < heads; ++h) {
      std::vector<const Sector*> sorted;
      if (auto it = tracks_.find({c, h}); it != tracks_.end())
        for (const Sector& s : it->second.sectors) sorted.push_back(&s);
      std::stable_sort(sorted.begin(), sorted.end(), [](const Sector* a, const Sector* b) { return a->id < b->id; });
      // Sectors are placed by rank, not by id value. With 4 sectors per track, a track with ids 1,
      // 2 and 4 gives those three sectors, then one filler sector. Sectors past the count are left
      // out.
      for (uint8_t i = 0; i < sectors_per_track; ++i) {
        if (i < sorted.size())
          image.insert(image.end(), sorted[i]->data.begin(), sorted[i]->data.end());
        else
          image.insert(image.end(), EMULATED_SECTOR_BYTES, UNFORMATTED_FILLER);
      }
    }
  }
  return image;
}

}  // namespace sfx
