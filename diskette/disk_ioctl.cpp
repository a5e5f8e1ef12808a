#include "diskette/disk_ioctl.h"

#include "control/program_state.h"

namespace sfx {

DosResult disk_ioctl(ProgramState& s, uint8_t drive, uint8_t minor, uint8_t* block, uint8_t level,
                     uint16_t permissions) {
  if (minor == IOCTL_LOCK_VOLUME || minor == IOCTL_UNLOCK_VOLUME)
    return s.dos->ioctl_lock(drive, IOCTL_CATEGORY_DISK, minor, level, permissions);
  return s.dos->ioctl(drive, IOCTL_CATEGORY_DISK, minor, block);
}

}  // namespace sfx
