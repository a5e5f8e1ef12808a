// Where the payload's bytes come from: the program's own file through DOS on
// the PC, or a file held in memory by the host tools. The payload code reads
// only through this, so it needs nothing else of the platform.
#pragma once
#include <stdint.h>

#include "common/fault.h"

namespace sfx {

enum : uint8_t {
  SOURCE_FROM_START = 0,
  SOURCE_FROM_CURRENT = 1,
};

class ByteSource {
 public:
  // Reads up to `count` bytes; returns the count read (fewer only at the end
  // of the file), or -1 when the read fails.
  virtual int32_t read(uint8_t* buffer, uint16_t count) = 0;
  // Moves the read position (a position past the end makes reads return 0)
  // and returns it.
  virtual uint32_t seek(uint8_t method, uint32_t offset) = 0;

 protected:
  ~ByteSource() = default;
};

// Reads exactly `count` bytes. Returns `when_short` when the file ends first
// or a read fails: what that means depends on what was being read.
inline Fault read_exact(ByteSource& source, uint8_t* buffer, uint16_t count, Fault when_short) {
  return source.read(buffer, count) == count ? Fault::none : when_short;
}

}  // namespace sfx
