// The image sizes a raw diskette image can be packed from, as the host tools
// use them; the table itself is the program's (diskette/write_formats.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sfx {

struct DiskFormat {
  std::string name;          // "1.44M"
  uint32_t image_bytes;      // raw image size
  uint8_t cylinders;
  uint8_t heads;
  uint8_t sectors_per_track;
  uint8_t drive_type;        // the drive it needs (1..6)
  uint8_t density;           // 0 low, 1 high, 2 extended
  uint8_t format_cylinders;  // cylinders formatted on the target diskette
};

// The standard sizes: 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M.
const std::vector<DiskFormat>& standard_disk_formats();

std::optional<DiskFormat> disk_format_for_size(uint64_t image_bytes);

// "360K, 720K, ..." for messages.
std::string standard_sizes_text();

}  // namespace sfx
