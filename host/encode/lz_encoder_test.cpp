#include "host/encode/lz_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "decode/lz_decoder.h"

namespace sfx {
namespace {

// Decodes blocks one after another as a copy does, window carried over.
class TrackDecoder {
 public:
  TrackDecoder() { reset_decoder(decoder_); }
  std::vector<uint8_t> decode(const std::vector<uint8_t>& block, size_t track_bytes, int16_t* result = nullptr) {
    std::vector<uint8_t> track(track_bytes);
    const int16_t r = decode_track(decoder_, block.data(), static_cast<uint16_t>(block.size()), track.data(),
                                   static_cast<uint16_t>(track_bytes));
    if (result) *result = r;
    else EXPECT_EQ(r, 0);
    return track;
  }

 private:
  DecoderState decoder_;
};

std::vector<uint8_t> sample_track(size_t size, int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> t(size);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0: t[i] = 0; break;
      case 1: t[i] = static_cast<uint8_t>(rng()); break;
      case 2: t[i] = "the quick brown fox jumps over the lazy dog\r\n"[rng() % 45 < 40 ? i % 45 : rng() % 45]; break;
      default: t[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : i / 97); break;
    }
  }
  return t;
}

TEST(LzEncoder, RoundTripsTracksOfEverySizeAndKindAcrossOneCopy) {
  for (size_t size : {4096u, 4608u, 7680u, 9216u, 18432u}) {
    TrackDecoder decoder;
    LzCarry carry{};
    for (int kind = 0; kind < 4; ++kind) {
      const auto track = sample_track(size, kind, static_cast<uint32_t>(size + kind));
      const auto block = encode_lz_track(track, carry);
      ASSERT_LE(block.size(), 32767u);
      EXPECT_EQ(decoder.decode(block, size), track) << "size " << size << " kind " << kind;
      carry = carry_after_track(carry, track);
    }
  }
}

}  // namespace
}  // namespace sfx
