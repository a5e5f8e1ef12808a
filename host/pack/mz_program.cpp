/*
 * Accepts a stub only if it is an MZ program whose load image ends at its last byte, so that an
 * appended payload starts exactly at the image end.
 */
#include "host/pack/mz_program.h"

#include <string>

#include "payload/mz_image.h"

namespace sfx {

Status check_stub(std::span<const uint8_t> stub) {
  // The size test comes first, so the signature is read only when the prefix bytes are there.
  if (stub.size() < MZ_PREFIX_BYTES || !has_mz_signature(stub.data()))
    return Error{"the stub is not an MZ program"};
  const uint32_t image_end = mz_image_end(stub.data());
  // A stub whose image ends at 5000 in a 5001-byte file is refused.
  if (image_end != stub.size())
    return Error{"the stub's load image ends at byte " + std::to_string(image_end) + " but the file has " +
                 std::to_string(stub.size()) + " bytes; the payload must start right at the image end"};
  return ok_status();
}

}  // namespace sfx
