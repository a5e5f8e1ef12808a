// Whether a diskette taken out of an emulated drive holds the whole image.
#pragma once
#include <optional>
#include <string>

#include "payload/image_header.h"
#include "host/dos_machine/emulated_drives.h"

namespace sfx {

// The first track the copy did not finish, as "cylinder 3 head 1": one that
// was never formatted, or of the stored cylinders one whose sectors (ids
// sector_base + 1 to sector_base + sectors per track) were not all written.
// Nothing when every track of the image's format is done.
std::optional<std::string> first_unfinished_track(Diskette diskette, const ImageHeader& header);

}  // namespace sfx
