#include "diskette/drive_setup.h"

#include "common/bytes.h"
#include "control/program_state.h"
#include "diskette/device_params.h"
#include "diskette/disk_formats.h"
#include "diskette/disk_ioctl.h"
#include "diskette/drive_discovery.h"

namespace sfx {
namespace {

constexpr uint8_t FREE_SLOT = 0xFF;
constexpr uint16_t DOS_4 = 0x0400;

// Special functions 0, access allowed.
constexpr uint8_t ACCESS_FLAG_BLOCK_BYTES = 2;

// Fills the layout of a parameter block with sectors 1..n in order, n being
// its BPB's sectors per track, so that a block sent back to the drive carries
// the drive's standard layout rather than whatever the buffer held.
void put_standard_layout(uint8_t* params) {
  uint16_t n = load_le16(params + DP_BPB + BPB_SECTORS_PER_TRACK);
  if (n > MAX_LAYOUT_ENTRIES) n = 0;
  const uint16_t size = load_le16(params + DP_BPB + BPB_BYTES_PER_SECTOR);
  store_le16(params + DP_LAYOUT_COUNT, n);
  for (uint16_t i = 0; i < n; ++i) {
    store_le16(params + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES, static_cast<uint16_t>(i + 1));
    store_le16(params + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES + 2, size);
  }
}

}  // namespace

int16_t prepare_drive(ProgramState& s) {
  Dos& dos = *s.dos;
  dos.reset_disk();
  uint8_t block[DEVICE_PARAMS_BYTES];
  fill_bytes(block, 0, DEVICE_PARAMS_BYTES);
  const int8_t format_index = choose_format(drive_type_of(s, s.target_letter, block), s.header.density);
  if (format_index < 0 || !image_fits_format(s.header, format_params[format_index])) {
    s.params_saved = false;
    return -1;
  }
  const FormatParams& format = format_params[format_index];

  copy_bytes(s.saved_params, block, DEVICE_PARAMS_BYTES);
  put_standard_layout(s.saved_params);
  s.params_saved = true;

  fill_bytes(block + DP_BPB, 0, BPB_BYTES);
  copy_bytes(block + DP_BPB, format.bpb, FORMAT_BPB_BYTES);
  store_le16(block + DP_CYLINDERS, format.cylinders);
  copy_bytes(s.working_params, block, DEVICE_PARAMS_BYTES);
  build_sector_order(s);

  if (dos.version() >= DOS_4) {
    uint8_t access[ACCESS_FLAG_BLOCK_BYTES] = {0, 1};
    disk_ioctl(s, s.target_drive, IOCTL_SET_ACCESS_FLAG, access);
  }
  // Also before DOS 4: without it the tracks would be formatted in the drive's
  // own default geometry when the image has no skew.
  set_track_layout(s, s.target_drive, 0, 0);
  return 0;
}

int16_t restore_drive(ProgramState& s) {
  s.dos->reset_disk();
  if (s.params_saved) {
    s.saved_params[DP_SPECIAL] = SF_SAME_SIZE;
    disk_ioctl(s, s.target_drive, IOCTL_SET_DEVICE_PARAMS, s.saved_params);
  }
  return 0;
}

void build_sector_order(ProgramState& s) {
  fill_bytes(s.sector_order, FREE_SLOT, MAX_SECTORS_PER_TRACK);
  const uint8_t n = static_cast<uint8_t>(load_le16(s.working_params + DP_BPB + BPB_SECTORS_PER_TRACK));
  uint8_t id = static_cast<uint8_t>(s.header.sector_base + 1);
  uint8_t slot = 0;
  for (uint8_t placed = 0; placed < n; ++placed) {
    for (;;) {
      if (slot >= n) slot = static_cast<uint8_t>(slot - n);
      if (s.sector_order[slot] == FREE_SLOT) break;
      ++slot;
    }
    s.sector_order[slot] = id++;
    slot = static_cast<uint8_t>(slot + s.header.interleave);
  }
}

void set_track_layout(ProgramState& s, uint8_t drive_number, uint8_t cylinder, uint8_t head) {
  uint8_t* params = s.working_params;
  const uint8_t n = static_cast<uint8_t>(load_le16(params + DP_BPB + BPB_SECTORS_PER_TRACK));
  const uint16_t sector_size = load_le16(params + DP_BPB + BPB_BYTES_PER_SECTOR);
  store_le16(params + DP_LAYOUT_COUNT, n);

  uint8_t skew = static_cast<uint8_t>(s.header.skew);
  uint8_t track = cylinder;
  if (s.header.skew < 0) {
    skew = static_cast<uint8_t>(-s.header.skew);
    if (s.header.heads == 2) track = static_cast<uint8_t>(2 * cylinder + head);
  }
  const uint16_t product = static_cast<uint16_t>(static_cast<uint8_t>(n - skew) * track);
  uint8_t slot = static_cast<uint8_t>(product % n);
  for (uint8_t i = 0; i < n; ++i) {
    uint8_t* entry = params + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES;
    store_le16(entry, s.sector_order[slot]);
    store_le16(entry + 2, sector_size);
    if (++slot == n) slot = 0;
  }
  params[DP_SPECIAL] = SF_MEDIUM_BPB | SF_SAME_SIZE;
  disk_ioctl(s, drive_number, IOCTL_SET_DEVICE_PARAMS, params);
}

int16_t lock_volume(ProgramState& s, uint8_t letter) {
  const uint8_t drive = static_cast<uint8_t>(letter - 0x40);
  if (disk_ioctl(s, drive, IOCTL_LOCK_VOLUME, nullptr, 0, 0).failed) return -1;
  return disk_ioctl(s, drive, IOCTL_LOCK_VOLUME, nullptr, 0, 4).failed ? -1 : 0;  // 4: for formatting
}

int16_t unlock_volume(ProgramState& s, uint8_t letter) {
  const uint8_t drive = static_cast<uint8_t>(letter - 0x40);
  if (disk_ioctl(s, drive, IOCTL_UNLOCK_VOLUME, nullptr).failed) return -1;
  return disk_ioctl(s, drive, IOCTL_UNLOCK_VOLUME, nullptr).failed ? -1 : 0;
}

}  // namespace sfx
