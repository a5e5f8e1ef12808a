#include "host/encode/track_coder.h"

#include "host/encode/run_length_coder.h"

namespace sfx {
namespace {

// A track of one repeated byte is one fill item: nothing codes it shorter.
constexpr size_t SINGLE_FILL_ITEM_BYTES = 3;

}  // namespace

CodedTrack code_track(std::span<const uint8_t> track, LzCarry& carry) {
  CodedTrack coded{encode_run_length_block(track), true};
  if (coded.block.size() > SINGLE_FILL_ITEM_BYTES) {
    std::vector<uint8_t> lz = encode_lz_track(track, carry);
    if (lz.size() < coded.block.size()) {
      coded = {std::move(lz), false};
      carry = carry_after_track(carry, track);
    }
  }
  return coded;
}

}  // namespace sfx
