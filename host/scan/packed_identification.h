// Telling a packed diskette from any other file by its content alone, whatever
// its name and whichever program is in front: an MZ program whose load image
// is followed by a payload header with its two letters and a good check. The
// decision reads as little as it can: the first bytes reject everything that
// is no DOS program, and a program's first bytes say where the payload header
// must be, so only those 33 bytes more are read.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace sfx {

inline constexpr size_t IDENTIFICATION_PREFIX_BYTES = 6;

// From the first IDENTIFICATION_PREFIX_BYTES bytes (fewer for a shorter file)
// of a file of `file_bytes` bytes: the offset where a payload header would
// start, or nothing when the file is no DOS program or ends before a header.
std::optional<uint32_t> payload_header_offset(std::span<const uint8_t> prefix, uint64_t file_bytes);

// Whether the bytes at that offset (HEADER_BYTES of them, or fewer at the
// file's end) are a payload header. One beyond the program's limits was still
// written as one: the file is a packed diskette, a damaged one.
bool is_payload_header(std::span<const uint8_t> bytes);

// Both steps on a whole file in memory.
bool is_packed_file(std::span<const uint8_t> file);

}  // namespace sfx
