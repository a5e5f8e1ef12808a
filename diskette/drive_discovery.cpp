/*
 * Maps what Get Device Parameters reports for a letter to the program's drive types and searches
 * the letters for one. find_drive runs scan_drives with the exact type, then with each alternate
 * from drive_alternates in order. Each probe sends a Get Device Parameters request into one shared
 * block.
 */
#include "diskette/drive_discovery.h"

#include "common/bytes.h"
#include "diskette/device_params.h"
#include "diskette/disk_ioctl.h"

namespace sfx {
namespace {

// Drives of 85 cylinders or more are no diskette drives.
constexpr uint16_t MAX_DISKETTE_CYLINDERS = 84;
// A DEVICE_OTHER drive whose default BPB has this many sectors per track counts as 2.88M, any
// other as 1.44M.
constexpr uint8_t SECTORS_OF_2880K = 36;

}  // namespace

const char drive_type_names[6][DRIVE_TYPE_NAME_BYTES] = {
    "360K 5.25\"", "1.2M 5.25\"", "720K  3.5\"", "1.44M 3.5\"", "   8 inch ", "2.88M 3.5\"",
};

const uint8_t drive_alternates[7][2] = {
    {DRIVE_NONE, DRIVE_NONE},         //
    {DRIVE_1200K, DRIVE_1440K},       // 360K
    {DRIVE_1440K, DRIVE_2880K},       // 1.2M
    {DRIVE_1440K, DRIVE_2880K},       // 720K
    {DRIVE_2880K, DRIVE_NONE},        // 1.44M
    {DRIVE_1200K, DRIVE_NONE},        // 8-inch
    {DRIVE_NONE, DRIVE_NONE},         // 2.88M
};

uint8_t drive_type_of(Dos& dos, uint8_t letter, uint8_t* block) {
  block[DP_SPECIAL] = 0;  // the drive's default BPB, not the medium's
  // Letter 'A' (41h) minus 40h gives drive number 1; a failed request means no usable drive.
  if (disk_ioctl(dos, static_cast<uint8_t>(letter - 0x40), IOCTL_GET_DEVICE_PARAMS, block).failed) return DRIVE_NONE;
  uint8_t type;
  switch (block[DP_DEVICE_TYPE]) {
    case DEVICE_360K: type = DRIVE_360K; break;
    case DEVICE_1200K: type = DRIVE_1200K; break;
    case DEVICE_720K: type = DRIVE_720K; break;
    case DEVICE_OTHER:
      type = load_le16(block + DP_BPB + BPB_SECTORS_PER_TRACK) == SECTORS_OF_2880K ? DRIVE_2880K : DRIVE_1440K;
      break;
    case DEVICE_2880K: type = DRIVE_2880K; break;
    default: return DRIVE_NONE;
  }
  // Checked after the type is mapped, so even a 2.88M device type with 85 cylinders is refused.
  if (load_le16(block + DP_CYLINDERS) > MAX_DISKETTE_CYLINDERS) return DRIVE_NONE;
  return type;
}

uint8_t scan_drives(Dos& dos, uint8_t type, uint8_t excluded_letter) {
  // Selecting the current drive again is how DOS tells the number of letters.
  const uint8_t letters = dos.select_drive(dos.default_drive());
  uint8_t block[DEVICE_PARAMS_BYTES];
  // The last letter DOS reports is never examined.
  for (uint8_t i = 0; i + 1 < letters; ++i) {
    const uint8_t letter = static_cast<uint8_t>('A' + i);
    if (letter == excluded_letter) continue;
    const uint8_t found = drive_type_of(dos, letter, block);
    if (found != DRIVE_NONE && found == type) return letter;
  }
  return 0;
}

uint8_t find_drive(Dos& dos, uint8_t type, uint8_t excluded_letter) {
  const uint8_t exact = scan_drives(dos, type, excluded_letter);
  // Types above 6 have no row in drive_alternates, so only the exact search applies to them.
  if (exact != 0 || type > DRIVE_2880K) return exact;
  for (uint8_t alternate : drive_alternates[type]) {
    if (alternate == DRIVE_NONE) return 0;
    const uint8_t letter = scan_drives(dos, alternate, excluded_letter);
    if (letter != 0) return letter;
  }
  return 0;
}

}  // namespace sfx
