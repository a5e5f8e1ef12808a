#include "fuzz/fuzz_targets.h"

#include <memory>
#include <vector>

#include "decode/lz_decoder.h"
#include "decode/run_length_block.h"
#include "host/disk_image/disk_image.h"
#include "host/inspect/payload_reader.h"

namespace sfx {

void fuzz_track_decoding(const uint8_t* data, size_t size) {
  if (size < 1) return;
  static const uint16_t TRACK_SIZES[] = {1, 61, 4096, 4608, 7680, 9216, 18432, 40000};
  const uint16_t track_bytes = TRACK_SIZES[data[0] % 8];
  // Exactly sized copies, so that the sanitizer sees any access past them.
  const std::vector<uint8_t> block(data + 1, data + size);
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(block.size(), 0xFFFF));
  auto decoder = std::make_unique<DecoderState>();
  reset_decoder(*decoder);
  std::vector<uint8_t> track(track_bytes);
  for (int pass = 0; pass < 2; ++pass) decode_track(*decoder, block.data(), length, track.data(), track_bytes);
  decode_run_length_block(block.data(), length, track.data(), track_bytes);
}

void fuzz_packed_file(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> exe(data, data + size);
  auto info = read_payload_info(exe);
  if (!info) return;
  auto state = data_cipher_state(*info, std::string("PASSWORD"));
  extract_image(exe, *info, state ? *state : static_cast<uint16_t>(info->header.key_word));
}

void fuzz_imd_file(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  disk_image_from_imd(file);
}

}  // namespace sfx
