/*
 * Prepares the target drive for the image and restores it afterwards. prepare_drive fetches the
 * drive's defaults and keeps a copy with a standard layout in saved_params. It then builds
 * working_params from the chosen format and the sector order, and installs the first track's
 * layout. set_track_layout reinstalls working_params for each later track, and restore_drive sends
 * saved_params back only while params_saved is set.
 */
#include "diskette/drive_setup.h"

#include "common/bytes.h"
#include "diskette/device_params.h"
#include "diskette/disk_ioctl.h"
#include "diskette/drive_discovery.h"
#include "diskette/sector_layout.h"
#include "diskette/write_formats.h"

namespace sfx {
namespace {

// The high byte is the major version and the low byte the minor: 0x0400 is DOS 4.0.
constexpr uint16_t DOS_4 = 0x0400;

// Special functions 0, access allowed.
constexpr uint8_t ACCESS_FLAG_BLOCK_BYTES = 2;

// Fills the layout of a parameter block with sectors 1..n in order, n being
// its BPB's sectors per track, so that a block sent back to the drive carries
// the drive's standard layout rather than whatever the buffer held.
void put_standard_layout(uint8_t* params) {
  uint16_t n = load_le16(params + DP_BPB + BPB_SECTORS_PER_TRACK);
  // More than 36 sectors would run past the layout area, so the count is set to 0 instead.
  if (n > MAX_LAYOUT_ENTRIES) n = 0;
  const uint16_t size = load_le16(params + DP_BPB + BPB_BYTES_PER_SECTOR);
  store_le16(params + DP_LAYOUT_COUNT, n);
  for (uint16_t i = 0; i < n; ++i) {
    store_le16(params + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES, static_cast<uint16_t>(i + 1));
    store_le16(params + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES + 2, size);
  }
}

uint8_t params_sectors_per_track(const uint8_t* params) {
  return static_cast<uint8_t>(load_le16(params + DP_BPB + BPB_SECTORS_PER_TRACK));
}

}  // namespace

Fault prepare_drive(Dos& dos, TargetDrive& d, const ImageHeader& header) {
  dos.reset_disk();
  uint8_t block[DEVICE_PARAMS_BYTES];
  // Starts from zeros, so whatever the request leaves unwritten is zero in both copies.
  fill_bytes(block, 0, DEVICE_PARAMS_BYTES);
  const uint8_t letter = static_cast<uint8_t>(d.number + 0x40);
  const Fault fit = check_image_for_drive(header, drive_type_of(dos, letter, block), d.format);
  // On a refusal params_saved is cleared, so a later restore_drive sends nothing back.
  if (fit != Fault::none) {
    d.params_saved = false;
    return fit;
  }
  const FormatParams& format = format_params[d.format];

  copy_bytes(d.saved_params, block, DEVICE_PARAMS_BYTES);
  put_standard_layout(d.saved_params);
  d.params_saved = true;

  // The whole 31-byte BPB is cleared first, so the bytes after the 17 that the format supplies are
  // zero.
  fill_bytes(block + DP_BPB, 0, BPB_BYTES);
  copy_bytes(block + DP_BPB, format.bpb, FORMAT_BPB_BYTES);
  // Device type and attributes stay the drive's; only the BPB and the cylinder count come from the
  // format.
  store_le16(block + DP_CYLINDERS, format.cylinders);
  copy_bytes(d.working_params, block, DEVICE_PARAMS_BYTES);
  // Built once per preparation; set_track_layout only turns it for each track.
  build_sector_order(d.sector_order, params_sectors_per_track(d.working_params), header.sector_base,
                     header.interleave);

  if (dos.version() >= DOS_4) {
    uint8_t access[ACCESS_FLAG_BLOCK_BYTES] = {0, 1};
    disk_ioctl(dos, d.number, IOCTL_SET_ACCESS_FLAG, access);
  }
  // Also before DOS 4: without it the tracks would be formatted in the drive's
  // own default geometry when the image has no skew.
  set_track_layout(dos, d, header, 0, 0);
  return Fault::none;
}

void restore_drive(Dos& dos, TargetDrive& d) {
  dos.reset_disk();
  if (d.params_saved) {
    // Special functions 4 alone: the BPB is the drive's default, not the medium's.
    d.saved_params[DP_SPECIAL] = SF_SAME_SIZE;
    disk_ioctl(dos, d.number, IOCTL_SET_DEVICE_PARAMS, d.saved_params);
  }
}

void set_track_layout(Dos& dos, TargetDrive& d, const ImageHeader& header, uint8_t cylinder, uint8_t head) {
  uint8_t* params = d.working_params;
  const uint8_t n = params_sectors_per_track(params);
  const uint16_t sector_size = load_le16(params + DP_BPB + BPB_BYTES_PER_SECTOR);
  store_le16(params + DP_LAYOUT_COUNT, n);
  uint8_t ids[MAX_SECTORS_PER_TRACK];
  track_sector_ids(d.sector_order, n, header.skew, header.heads, cylinder, head, ids);
  for (uint8_t i = 0; i < n; ++i) {
    uint8_t* entry = params + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES;
    store_le16(entry, ids[i]);
    store_le16(entry + 2, sector_size);
  }
  // 1 | 4 = 5: the BPB describes the medium, and all sectors share one size.
  params[DP_SPECIAL] = SF_MEDIUM_BPB | SF_SAME_SIZE;
  disk_ioctl(dos, d.number, IOCTL_SET_DEVICE_PARAMS, params);
}

Fault lock_volume(Dos& dos, const TargetDrive& d) {
  if (disk_ioctl(dos, d.number, IOCTL_LOCK_VOLUME, nullptr, 0, 0).failed) return Fault::drive_refused;
  // 4: for formatting
  return disk_ioctl(dos, d.number, IOCTL_LOCK_VOLUME, nullptr, 0, 4).failed ? Fault::drive_refused : Fault::none;
}

Fault unlock_volume(Dos& dos, const TargetDrive& d) {
  // Two unlocks, one for each lock that lock_volume takes.
  if (disk_ioctl(dos, d.number, IOCTL_UNLOCK_VOLUME, nullptr).failed) return Fault::drive_refused;
  return disk_ioctl(dos, d.number, IOCTL_UNLOCK_VOLUME, nullptr).failed ? Fault::drive_refused : Fault::none;
}

}  // namespace sfx
