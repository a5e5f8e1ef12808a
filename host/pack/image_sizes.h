// The image sizes a raw diskette image can be packed from, looked up in the
// program's one table of them (diskette/write_formats.h).
#pragma once
#include <cstdint>
#include <string>

#include "diskette/write_formats.h"

namespace sfx {

// The standard size of a raw image of `image_bytes` bytes, or nullptr.
const ImageSize* image_size_of_bytes(uint64_t image_bytes);

// The standard size of these tracks, or nullptr.
const ImageSize* image_size_of_geometry(uint8_t cylinders, uint8_t heads, uint8_t sectors_per_track);

// The standard size called `name` ("1.44M"), or nullptr.
const ImageSize* image_size_named(const std::string& name);

// The cylinders the program formats for an image of this size.
inline uint8_t formatted_cylinders(const ImageSize& size) { return format_params[size.format].cylinders; }

// "160K (163,840 bytes), 180K (184,320 bytes), ..." for messages.
std::string standard_sizes_text();

}  // namespace sfx
