/*
 * Serves reads and seeks from a file held in memory, on the single handle that MemoryDos::open
 * hands out. Any other handle gets error 6.
 */
#include "host/inspect/memory_dos.h"

#include <algorithm>
#include <cstring>

namespace sfx {

DosResult MemoryDos::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  if (handle != HANDLE) return {true, 6};  // invalid handle
  // A position past the end, which seek allows, reads 0 bytes instead of failing. A read never
  // goes beyond the file's last byte.
  const uint64_t available = position_ < file_.size() ? file_.size() - position_ : 0;
  const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(count, available));
  if (n) std::memcpy(buffer, file_.data() + position_, n);
  position_ += n;
  return {false, n};
}

DosSeekResult MemoryDos::seek(uint16_t handle, uint8_t method, uint32_t offset) {
  if (handle != HANDLE) return {true, 6};
  // From-start and from-current are the only methods handled. Any other method gives error 1 and
  // leaves the position as it was.
  if (method == SEEK_FROM_START) position_ = offset;
  else if (method == SEEK_FROM_CURRENT) position_ += offset;
  else return {true, 1};
  return {false, static_cast<uint32_t>(position_)};
}

}  // namespace sfx
