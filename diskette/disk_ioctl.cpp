/*
 * Lock and unlock volume go to the DOS lock call with level and permissions; every other request
 * passes its block.
 */
#include "diskette/disk_ioctl.h"

namespace sfx {

DosResult disk_ioctl(Dos& dos, uint8_t drive, uint8_t minor, uint8_t* block, uint8_t level, uint16_t permissions) {
  if (minor == IOCTL_LOCK_VOLUME || minor == IOCTL_UNLOCK_VOLUME)
    return dos.ioctl_lock(drive, IOCTL_CATEGORY_DISK, minor, level, permissions);
  return dos.ioctl(drive, IOCTL_CATEGORY_DISK, minor, block);
}

}  // namespace sfx
