/*
 * Formats one track of the target diskette through a disk IOCTL, then writes a decoded track's
 * sectors with a DOS absolute write. first_logical_sector turns a cylinder and head into the
 * track's first logical sector, using the geometry in the drive's working parameter block.
 * format_and_write_track calls it only after the format has succeeded.
 */
#include "diskette/track_writer.h"

#include "common/bytes.h"
#include "diskette/device_params.h"
#include "diskette/disk_ioctl.h"
#include "diskette/drive_setup.h"

namespace sfx {

uint16_t first_logical_sector(const uint8_t* params, uint8_t cylinder, uint8_t head) {
  const uint16_t heads = load_le16(params + DP_BPB + BPB_HEADS);
  const uint16_t sectors = load_le16(params + DP_BPB + BPB_SECTORS_PER_TRACK);
  // With two heads the shift doubles the cylinder, so the track count is cylinder × 2 + head. On
  // 1.44M, cylinder 1 head 1 gives track 3.
  const uint8_t track = static_cast<uint8_t>((cylinder << (heads - 1)) + head);
  // Track 3 × 18 sectors gives sector 54. On 2.88M, cylinder 79 head 1 gives 159 × 36 = 5724.
  return static_cast<uint16_t>(track * sectors);
}

Fault format_and_write_track(Dos& dos, TargetDrive& d, const ImageHeader& header, uint8_t cylinder,
                               uint8_t head, const uint8_t* data) {
  // The layout request goes to DOS before the format, and only for a skewed image.
  if (header.skew != 0) set_track_layout(dos, d, header, cylinder, head);
  uint8_t block[FORMAT_BLOCK_BYTES];
  block[FT_SPECIAL] = 0;  // format and verify this one track
  store_le16(block + FT_HEAD, head);
  store_le16(block + FT_CYLINDER, cylinder);
  const DosResult formatted = disk_ioctl(dos, d.number, IOCTL_FORMAT_TRACK, block);
  if (formatted.failed) return Fault::drive_refused;
  // A null `data` means only the format is wanted.
  if (data == nullptr) return Fault::none;
  // DOS absolute writes number drives from 0 while d.number starts at 1 (B: is 2 here, 1 for the
  // write). The count is the header's sectors per track, so a track with fewer sectors than the
  // format leaves the rest as formatting left them.
  const DosResult written = dos.absolute_write(static_cast<uint8_t>(d.number - 1),
                                               first_logical_sector(d.working_params, cylinder, head),
                                               header.sectors_per_track, data);
  return written.failed ? Fault::drive_refused : Fault::none;
}

}  // namespace sfx
