#include "host/pack/image_sizes.h"

#include "diskette/write_formats.h"

namespace sfx {

const std::vector<DiskFormat>& standard_disk_formats() {
  static const std::vector<DiskFormat> formats = [] {
    std::vector<DiskFormat> list;
    for (const ImageSize& s : image_sizes)
      list.push_back({s.name, image_bytes_of(s), s.cylinders, s.heads, s.sectors_per_track, s.drive_type, s.density,
                      format_params[s.format].cylinders});
    return list;
  }();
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
