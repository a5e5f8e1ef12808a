#include "host/pack/disk_format.h"

namespace sfx {

const std::vector<DiskFormat>& standard_disk_formats() {
  // Single-sided and 8-sector sizes are written in the 360K format, with one
  // head or the last sector of each track formatted and left empty.
  static const std::vector<DiskFormat> formats = {
      {"160K", 163840, 40, 1, 8, 1, 0, 40},   {"180K", 184320, 40, 1, 9, 1, 0, 40},
      {"320K", 327680, 40, 2, 8, 1, 0, 40},   {"360K", 368640, 40, 2, 9, 1, 0, 40},
      {"720K", 737280, 80, 2, 9, 3, 0, 80},   {"1.2M", 1228800, 80, 2, 15, 2, 1, 80},
      {"1.44M", 1474560, 80, 2, 18, 4, 1, 80}, {"2.88M", 2949120, 80, 2, 36, 6, 2, 80},
  };
  return formats;
}

std::optional<DiskFormat> disk_format_for_size(uint64_t image_bytes) {
  for (const DiskFormat& f : standard_disk_formats())
    if (f.image_bytes == image_bytes) return f;
  return std::nullopt;
}

std::string standard_sizes_text() {
  std::string text;
  for (const DiskFormat& f : standard_disk_formats()) {
    if (!text.empty()) text += ", ";
    text += f.name + " (" + std::to_string(f.image_bytes) + " bytes)";
  }
  return text;
}

}  // namespace sfx
