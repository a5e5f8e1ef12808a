// For the tests: where the track records of an unprotected packed file lie,
// so that damage can be put into one chosen track. A protected file of the
// same image has its records at the same offsets (scrambling keeps every
// byte in its place).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "host/inspect/payload_reader.h"

namespace sfx::testing {

// The offset of each stored track's record (CRC word, block length, block),
// then the offset where the last one ends; empty when the header cannot be read.
inline std::vector<size_t> track_record_offsets(std::span<const uint8_t> exe) {
  auto info = read_payload_info(exe);
  if (!info) return {};
  const size_t tracks = static_cast<size_t>(info->header.data_cylinders) * info->header.heads;
  std::vector<size_t> offsets;
  size_t at = info->data_offset;
  for (size_t t = 0; t < tracks && at + 4 <= exe.size(); ++t) {
    offsets.push_back(at);
    const auto length = static_cast<int16_t>(load_le16(exe.data() + at + 2));
    at += 4 + static_cast<size_t>(length < 0 ? -length : length);
  }
  offsets.push_back(at);
  return offsets;
}

}  // namespace sfx::testing
