#include "host/pack/mz_program.h"

#include <algorithm>
#include <string>

#include "common/bytes.h"
#include "payload/mz_image.h"

namespace sfx {

std::vector<uint8_t> make_mz_program(std::span<const uint8_t> code, uint16_t stack_bytes) {
  constexpr uint16_t HEADER_PARAGRAPHS = 2;
  std::vector<uint8_t> exe(HEADER_PARAGRAPHS * 16 + code.size(), 0);
  std::copy(code.begin(), code.end(), exe.begin() + HEADER_PARAGRAPHS * 16);
  const uint32_t size = static_cast<uint32_t>(exe.size());
  const uint16_t code_paragraphs = static_cast<uint16_t>((code.size() + 15) / 16);
  uint8_t* h = exe.data();
  h[0] = 'M';
  h[1] = 'Z';
  store_le16(h + 2, static_cast<uint16_t>(size % 512));          // bytes in the last page
  store_le16(h + 4, static_cast<uint16_t>((size + 511) / 512));  // pages
  store_le16(h + 8, HEADER_PARAGRAPHS);
  store_le16(h + 10, static_cast<uint16_t>((stack_bytes + 15) / 16));  // minimum extra paragraphs
  store_le16(h + 12, 0xFFFF);
  store_le16(h + 14, code_paragraphs);                                  // SS, relative
  store_le16(h + 16, static_cast<uint16_t>(stack_bytes & ~1u));         // SP
  store_le16(h + 24, 0x1C);                                             // relocation table offset
  return exe;
}

std::vector<uint8_t> placeholder_stub() {
  static const char message[] =
      "This image needs the sfxdisk DOS program; pack it again with a complete sfxdisk.\r\n$";
  std::vector<uint8_t> code = {
      0x0E,              // push cs
      0x1F,              // pop ds
      0xBA, 0x0E, 0x00,  // mov dx, message
      0xB4, 0x09,        // mov ah, 9 (display string)
      0xCD, 0x21,        // int 21h
      0xB8, 0x01, 0x4C,  // mov ax, 4C01h (end program, status 1)
      0xCD, 0x21,        // int 21h
  };
  code.insert(code.end(), message, message + sizeof message - 1);
  return make_mz_program(code, 256);
}

Status check_stub(std::span<const uint8_t> stub) {
  if (stub.size() < MZ_PREFIX_BYTES || !has_mz_signature(stub.data()))
    return Error{"the stub is not an MZ program"};
  const uint32_t image_end = mz_image_end(stub.data());
  if (image_end != stub.size())
    return Error{"the stub's load image ends at byte " + std::to_string(image_end) + " but the file has " +
                 std::to_string(stub.size()) + " bytes; the payload must start right at the image end"};
  return ok_status();
}

}  // namespace sfx
