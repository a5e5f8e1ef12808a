// Every way the shared code can fail, in one list: what the DOS program acts
// on and what the host tools name to the user. A routine that can fail returns
// a Fault; Fault::none is success. The DOS program only tells none from the
// rest (it has one message per step); the host turns each value into the
// reason it prints (host/inspect/fault_text.cpp), so both stay the same rule.
#pragma once
#include <stdint.h>

namespace sfx {

enum class Fault : uint8_t {
  none = 0,

  // Finding the payload in the program's own file.
  program_path_missing,  // no path behind the environment strings
  program_unopenable,    // DOS would not open the program's own file
  no_mz_signature,       // the file does not begin with "MZ"
  header_cut,            // the file ends before the 33 header bytes
  header_magic,          // the header does not begin with its two letters
  header_crc,            // the header fails its check

  // Header values the program cannot act on whatever drive it finds.
  header_drive_type,         // drive type not 1 to 6
  header_density,            // density above 2
  header_heads,              // heads not 1 or 2
  header_cylinders,          // format cylinders 0 or above 128
  header_sectors_per_track,  // 0 or above 36
  header_track_bytes,        // not sectors per track whole sectors

  // The image against the format the target drive writes it in.
  no_format,             // no format for the drive's type and the density
  format_sectors,        // more sectors per track than the format's tracks hold
  format_cylinders,      // more cylinders than the format has
  format_heads,          // more heads than the format has
  layout_interleave,     // interleave beyond the track's sector count + 1
  layout_sector_base,    // sector ids would run past 255
  layout_skew,           // skew beyond the track's sector count either way
  beyond_drive,          // the format's tracks or the cylinders are more than the drive has

  // The description (never stops the program).
  description_too_long,  // above the 1,024 bytes shown
  description_cut,       // the file ends inside it
  description_crc,       // it fails its check

  // The password and the data.
  wrong_password,
  data_cut,              // the data stream ends before the last stored track
  track_undecodable,     // a stored block that cannot give one whole track
  track_check,           // a decoded track that fails its check

  // The drive, the user and the memory.
  drive_refused,         // DOS refused a drive request (lock, format, write)
  cancelled,             // the user cancelled at a prompt
  no_memory,             // the buffer block is too small or not to be had
};

}  // namespace sfx
