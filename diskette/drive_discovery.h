// Finding the drive that receives the image: the drive type of a letter, as
// DOS reports it, and the search over the letters for the image's type or,
// failing that, one of the types that can stand in for it.
#pragma once
#include <stdint.h>

#include "platform/dos.h"

namespace sfx {

// Drive types as the image header names them; 0 is no usable diskette drive.
enum : uint8_t {
  DRIVE_NONE = 0,
  DRIVE_360K = 1,
  DRIVE_1200K = 2,
  DRIVE_720K = 3,
  DRIVE_1440K = 4,
  DRIVE_8INCH = 5,
  DRIVE_2880K = 6,
};

inline constexpr uint8_t DRIVE_TYPE_NAME_BYTES = 11;  // ten characters and a NUL

// Indexed by type - 1.
extern const char drive_type_names[6][DRIVE_TYPE_NAME_BYTES];

// For each required type 0..6, the two types tried after it, 0 for none.
extern const uint8_t drive_alternates[7][2];

// The type that a drive of the image's own kind reports: `drive_type` itself,
// but for the 8-inch type, which detection never gives, the stand-in the
// search finds first. What the program does in such a drive is what the host
// tools check and write.
inline uint8_t own_kind_drive_type(uint8_t drive_type) {
  return drive_type == DRIVE_8INCH ? drive_alternates[DRIVE_8INCH][0] : drive_type;
}

// The drive type of `letter` from its default parameters (Get Device
// Parameters into `block`, which must hold DEVICE_PARAMS_BYTES), or 0.
uint8_t drive_type_of(Dos& dos, uint8_t letter, uint8_t* block);

// The lowest letter of `type`, passing over `excluded_letter`; 0 for none.
uint8_t scan_drives(Dos& dos, uint8_t type, uint8_t excluded_letter);

// A drive of `type`, or of its first alternate, or of its second; 0 for none.
uint8_t find_drive(Dos& dos, uint8_t type, uint8_t excluded_letter);

}  // namespace sfx
