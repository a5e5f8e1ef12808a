/*
 * Recognises a packed diskette in two steps: the MZ prefix gives where a payload header must sit,
 * then those bytes are parsed as one.
 */
#include "host/scan/packed_identification.h"

#include "host/inspect/memory_source.h"
#include "payload/mz_image.h"
#include "payload/payload_file.h"

namespace sfx {

std::optional<uint32_t> payload_header_offset(std::span<const uint8_t> prefix, uint64_t file_bytes) {
  if (prefix.size() < MZ_PREFIX_BYTES || !has_mz_signature(prefix.data())) return std::nullopt;
  const uint32_t offset = mz_image_end(prefix.data());
  // The sum is widened to 64 bits so it cannot wrap, and the header must fit wholly inside the
  // file.
  if (uint64_t{offset} + HEADER_BYTES > file_bytes) return std::nullopt;
  return offset;
}

bool is_payload_header(std::span<const uint8_t> bytes) {
  MemorySource source(bytes);
  Crc16Table crc_table{};
  ImageHeader header{};
  CipherState cipher = 0;
  switch (read_header(source, crc_table, header, cipher)) {
    case Fault::header_cut:
    case Fault::header_magic:
    // Only these three faults reject the bytes; any other outcome still counts as a header.
    case Fault::header_crc: return false;
    default: return true;
  }
}

bool is_packed_file(std::span<const uint8_t> file) {
  const auto offset = payload_header_offset(file.first(std::min(file.size(), IDENTIFICATION_PREFIX_BYTES)), file.size());
  return offset && is_payload_header(file.subspan(*offset, HEADER_BYTES));
}

}  // namespace sfx
