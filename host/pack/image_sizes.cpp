/*
 * Each lookup scans image_sizes in order and returns a pointer into that table, or nullptr when no
 * entry matches; the first match wins. standard_sizes_text lists every entry with its byte count
 * for error messages.
 */
#include "host/pack/image_sizes.h"

namespace sfx {

const ImageSize* image_size_of_bytes(uint64_t image_bytes) {
  for (const ImageSize& s : image_sizes)
    if (image_bytes_of(s) == image_bytes) return &s;
  return nullptr;
}

const ImageSize* image_size_of_geometry(uint8_t cylinders, uint8_t heads, uint8_t sectors_per_track) {
  for (const ImageSize& s : image_sizes)
    if (s.cylinders == cylinders && s.heads == heads && s.sectors_per_track == sectors_per_track) return &s;
  return nullptr;
}

const ImageSize* image_size_named(const std::string& name) {
  for (const ImageSize& s : image_sizes)
    if (name == s.name) return &s;
  return nullptr;
}

// Entries are joined with ", ".
std::string standard_sizes_text() {
  std::string text;
  for (const ImageSize& s : image_sizes) {
    if (!text.empty()) text += ", ";
    text += std::string(s.name) + " (" + std::to_string(image_bytes_of(s)) + " bytes)";
  }
  return text;
}

}  // namespace sfx
