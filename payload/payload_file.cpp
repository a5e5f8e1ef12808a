/*
 * Finds the running program's file through the path DOS stores after the environment strings,
 * opens it, checks its MZ prefix and seeks to the end of its load image. DosFileSource wraps the
 * open handle as a ByteSource. From that source read_header reads the fixed header, decodes it and
 * seeds the cipher from key_word, then checks the CRC and the limits.
 */
#include "payload/payload_file.h"

#include "payload/mz_image.h"

namespace sfx {
namespace {

// DOS keeps the program's path behind the environment strings: after the two
// NULs that end them and a 16-bit count.
bool find_program_path(Dos& dos, char* path) {
  uint16_t i = 0;
  for (;; ++i) {
    if (i + 1 >= MAX_ENVIRONMENT) return false;
    if (dos.environment_byte(i) == 0 && dos.environment_byte(static_cast<uint16_t>(i + 1)) == 0) break;
  }
  // Skips both NULs and the count word: NULs at 34 and 35 put the path at 38.
  i = static_cast<uint16_t>(i + 4);
  for (uint16_t n = 0; n < MAX_PROGRAM_PATH; ++n) {
    path[n] = static_cast<char>(dos.environment_byte(static_cast<uint16_t>(i + n)));
    // An empty path counts as not found; no NUL within MAX_PROGRAM_PATH bytes also gives false.
    if (path[n] == '\0') return n != 0;
  }
  return false;
}

}  // namespace

int32_t DosFileSource::read(uint8_t* buffer, uint16_t count) {
  const DosResult got = dos_.read(handle_, buffer, count);
  return got.failed ? -1 : got.value;
}

uint32_t DosFileSource::seek(uint8_t method, uint32_t offset) {
  return dos_.seek(handle_, method, offset).position;
}

Fault open_payload(Dos& dos, uint8_t& own_letter, uint16_t& handle) {
  char path[MAX_PROGRAM_PATH];
  if (!find_program_path(dos, path)) return Fault::program_path_missing;
  // & ~0x20 upper-cases a drive letter; without one, default drive 2 gives 'C'.
  own_letter = path[1] == ':' ? static_cast<uint8_t>(path[0] & ~0x20) : static_cast<uint8_t>('A' + dos.default_drive());
  const DosResult opened = dos.open(path, OPEN_READ_DENY_NONE);
  if (opened.failed) return Fault::program_unopenable;
  handle = opened.value;
  uint8_t prefix[MZ_PREFIX_BYTES];
  const DosResult got = dos.read(handle, prefix, MZ_PREFIX_BYTES);
  // A short read is reported like a wrong signature.
  if (got.failed || got.value != MZ_PREFIX_BYTES || !has_mz_signature(prefix)) {
    dos.close(handle);
    return Fault::no_mz_signature;
  }
  // A position beyond the end of the file makes the header read fail.
  dos.seek(handle, SEEK_FROM_START, mz_image_end(prefix));
  return Fault::none;
}

Fault read_header(ByteSource& source, Crc16Table& crc_table, ImageHeader& header, CipherState& cipher) {
  uint8_t raw[HEADER_BYTES];
  if (Fault f = read_exact(source, raw, HEADER_BYTES, Fault::header_cut); f != Fault::none) return f;
  if (!has_header_magic(raw)) return Fault::header_magic;
  decode_header_fields(raw, header);
  cipher = header.key_word;
  if (crc16(crc_table, raw, HEADER_CRC_SPAN) != header.header_crc) return Fault::header_crc;
  return check_header_limits(header);
}

}  // namespace sfx
