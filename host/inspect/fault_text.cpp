/*
 * Turns each Fault into words. fault_reason gives the broken rule as a clause, and fault_kind
 * gives a prefix that classes the failure. fault_message joins the two, so every command reports
 * the same fault with the same text.
 */
#include "host/inspect/fault_text.h"

namespace sfx {

std::string fault_reason(Fault fault, unsigned sectors) {
  // Only the format_sectors case and the layout_* cases use this count. The caller passes 0 where
  // no count applies.
  const std::string n = std::to_string(sectors);
  switch (fault) {
    case Fault::none: return "nothing is wrong";
    case Fault::program_path_missing: return "the program cannot find its own path";
    case Fault::program_unopenable: return "the program cannot open its own file";
    case Fault::no_mz_signature: return "not a DOS program (no MZ signature)";
    case Fault::header_cut: return "the payload ends inside its header";
    case Fault::header_magic: return "the data after the program has no image header";
    case Fault::header_crc: return "the header fails its check";
    case Fault::header_drive_type: return "the header's drive type is not 1 to 6";
    case Fault::header_density: return "the header's density is not 0 to 2";
    case Fault::header_heads: return "the header's head count is not 1 or 2";
    case Fault::header_cylinders: return "the header's cylinder count is 0 or above 128";
    case Fault::header_sectors_per_track: return "the header's sectors per track are 0 or above 36";
    case Fault::header_track_bytes: return "the header's track size is not its sectors per track times 512";
    case Fault::no_format: return "the drive's type and the image's density name no diskette format";
    case Fault::format_sectors: return "its tracks hold more sectors than the format's " + n;
    case Fault::format_cylinders: return "it has more cylinders than the format it is written in";
    case Fault::format_heads: return "it has more heads than the format it is written in";
    case Fault::layout_interleave: return "its interleave is above the track's " + n + " sectors + 1";
    case Fault::layout_sector_base: return "its sector base + the track's " + n + " sectors is above 255";
    case Fault::layout_skew: return "its skew is beyond plus or minus the track's " + n + " sectors";
    case Fault::beyond_drive:
      return "a drive of its own kind cannot format it (more sectors per track or cylinders than that drive has)";
    case Fault::description_too_long: return "the description is longer than 1,024 bytes (the program passes over it)";
    case Fault::description_cut: return "the description is cut short (the file ends inside it)";
    case Fault::description_crc: return "the description fails its check (the program shows no lines)";
    case Fault::wrong_password: return "wrong password";
    case Fault::data_cut: return "the file is cut off before its data ends";
    case Fault::track_undecodable: return "a stored track cannot be decoded";
    case Fault::track_check: return "a track fails its check";
    case Fault::drive_refused: return "the drive refused the request";
    case Fault::cancelled: return "cancelled";
    case Fault::no_memory: return "not enough memory";
  }
  // Reached for a value that no case names, such as one cast from an out-of-range integer.
  return "unknown fault";
}

// Faults that are not about the image's contents get no prefix. header_magic means no image is
// present at all, and beyond_drive means the diskette cannot be written. Every other fault,
// including the track and description faults, reads as a damaged image.
std::string fault_kind(Fault fault) {
  switch (fault) {
    case Fault::none:
    case Fault::no_mz_signature:
    case Fault::wrong_password:
    case Fault::cancelled:
    case Fault::no_memory:
      return "";
    case Fault::header_magic: return "no image: ";
    case Fault::beyond_drive: return "the diskette cannot be written: ";
    default: return "damaged image: ";
  }
}

// For example, fault_message(Fault::layout_interleave, 9) gives "damaged image: its interleave is
// above the track's 9 sectors + 1".
std::string fault_message(Fault fault, unsigned sectors) { return fault_kind(fault) + fault_reason(fault, sectors); }

}  // namespace sfx
