// Every generic IOCTL request for block devices that the diskette code makes
// goes through here.
#pragma once
#include <stdint.h>

#include "platform/dos.h"

namespace sfx {

// Request `minor` of category 08h for `drive` (A = 1). Lock and unlock
// requests take `level` and `permissions`; the others take `block`.
DosResult disk_ioctl(Dos& dos, uint8_t drive, uint8_t minor, uint8_t* block, uint8_t level = 0,
                     uint16_t permissions = 0);

}  // namespace sfx
