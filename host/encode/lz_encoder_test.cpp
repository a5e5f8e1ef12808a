/*
 * Tests the track encoder by decoding its blocks with the real track decoder, one track after
 * another as a copy would, so the carried window is exercised. Sample tracks of several kinds come
 * from a seeded generator and repeat exactly. Other tests bound the block sizes of repeating data,
 * show that the carry pays off, and check carry_after_track against the decoder's window.
 */
#include "host/encode/lz_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decode/lz_decoder.h"

namespace sfx {
namespace {

// Decodes blocks one after another as a copy does, window carried over.
class TrackDecoder {
 public:
  // One decoder state serves every block this object decodes, so its window carries over from one
  // track to the next, as in a copy.
  TrackDecoder() { reset_decoder(decoder_); }
  std::vector<uint8_t> decode(const std::vector<uint8_t>& block, size_t track_bytes) {
    std::vector<uint8_t> track(track_bytes);
    EXPECT_EQ(decode_track(decoder_, block.data(), static_cast<uint16_t>(block.size()), track.data(),
                           static_cast<uint16_t>(track_bytes)),
              Fault::none);
    return track;
  }
  const uint8_t* carried_bytes() const { return decoder_.carried; }

 private:
  DecoderState decoder_;
};

enum class Kind { zeros, fill, random, text, mixed, run_with_remainder };

std::vector<uint8_t> sample_track(size_t size, Kind kind, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog",
                                      ". ", "\r\n", "pack ", "my ", "box ", "with ", "five ", "dozen "};
  std::string text;
  while (text.size() < size) text += words[rng() % 16];
  std::vector<uint8_t> t(size);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case Kind::zeros: t[i] = 0; break;
      case Kind::fill: t[i] = 0xF6; break;
      case Kind::random: t[i] = static_cast<uint8_t>(rng()); break;
      case Kind::text: t[i] = static_cast<uint8_t>(text[i]); break;
      case Kind::mixed:  // text, then compressed-looking bytes, then format filler
        t[i] = i < size / 3 ? static_cast<uint8_t>(text[i])
               : i < 2 * size / 3 ? static_cast<uint8_t>(rng())
                                  : 0xF6;
        break;
      case Kind::run_with_remainder:  // a short head, then one byte to the end: the last copy runs past it
        t[i] = i < 37 ? static_cast<uint8_t>(rng()) : 0xF6;
        break;
    }
  }
  return t;
}

struct CopyCase {
  size_t track_bytes;
  std::vector<Kind> tracks;
};

TEST(LzEncoder, RoundTripsEveryTrackOfACopyWithTheWindowCarriedOver) {
  const std::vector<CopyCase> cases = {
      {4608, {Kind::text, Kind::random, Kind::mixed, Kind::zeros, Kind::text}},
      {7680, {Kind::mixed, Kind::fill, Kind::run_with_remainder, Kind::text}},
      {9216, {Kind::zeros, Kind::text, Kind::random, Kind::text, Kind::run_with_remainder}},
      {18432, {Kind::random, Kind::mixed, Kind::text, Kind::fill}},
      {4097, {Kind::text, Kind::mixed}},
      {61, {Kind::text, Kind::random, Kind::text}},
      {3, {Kind::random, Kind::text}},
      {2, {Kind::random, Kind::zeros, Kind::random}},
      {1, {Kind::random, Kind::fill}},
  };
  uint32_t seed = 1;
  for (const CopyCase& c : cases) {
    TrackDecoder decoder;
    // The first track of each copy starts from an all-zero carry, matching a freshly reset
    // decoder.
    LzCarry carry{};
    for (size_t k = 0; k < c.tracks.size(); ++k) {
      // seed++ gives every track of every case its own bytes.
      const auto track = sample_track(c.track_bytes, c.tracks[k], seed++);
      const auto block = encode_lz_track(track, carry);
      ASSERT_LE(block.size(), 32767u);
      // The decoder supplies the zero byte after an odd-length block itself.
      EXPECT_FALSE(block.size() % 2 == 0 && !block.empty() && block.back() == 0);
      EXPECT_EQ(decoder.decode(block, c.track_bytes), track) << "track bytes " << c.track_bytes << ", track " << k;
      // The carry must follow the same tracks the decoder has seen; otherwise the next block would
      // copy from bytes the decoder does not hold.
      carry = carry_after_track(carry, track);
    }
  }
}

TEST(LzEncoder, CompressesWhatRepeats) {
  struct Case {
    Kind kind;
    size_t most_bytes;  // of a 9,216-byte track
  };
  const Case cases[] = {{Kind::zeros, 250}, {Kind::fill, 250}, {Kind::text, 2500}, {Kind::mixed, 4700}};
  for (const Case& c : cases) {
    const auto track = sample_track(9216, c.kind, 7);
    EXPECT_LE(encode_lz_track(track, LzCarry{}).size(), c.most_bytes) << static_cast<int>(c.kind);
  }
}

TEST(LzEncoder, CopiesFromTheBytesCarriedOverFromThePreviousLzTrack) {
  // The second track starts with what the first one left in the window, which
  // only a copy from the carried bytes can take cheaply.
  const auto first = sample_track(4608, Kind::random, 11);
  const LzCarry carry = carry_after_track(LzCarry{}, first);
  auto second = sample_track(4608, Kind::text, 12);
  // The second track's opening bytes are now exactly the carried ones.
  std::copy(carry.begin(), carry.end(), second.begin());

  const auto with_carry = encode_lz_track(second, carry);
  const auto without_carry = encode_lz_track(second, LzCarry{});
  // Without the carry, those opening bytes must be coded some other way, and the test requires a
  // saving of more than 40 bytes.
  EXPECT_LT(with_carry.size() + 40, without_carry.size());

  TrackDecoder decoder;
  // Decoding first before with_carry leaves the decoder's window holding the carry that with_carry
  // was encoded against.
  EXPECT_EQ(decoder.decode(encode_lz_track(first, LzCarry{}), first.size()), first);
  EXPECT_EQ(decoder.decode(with_carry, second.size()), second);
}

TEST(LzEncoder, CarryIsWhatTheDecoderLeavesAtTheTopOfTheWindow) {
  for (size_t size : {30u, 60u, 61u, 4096u, 4608u, 7680u, 18432u}) {
    TrackDecoder decoder;
    const auto before = sample_track(4608, Kind::random, 21);
    // The output is not checked; this decode only fills the decoder's window with the first track.
    decoder.decode(encode_lz_track(before, LzCarry{}), before.size());
    const LzCarry carry = carry_after_track(LzCarry{}, before);
    const auto track = sample_track(size, Kind::random, static_cast<uint32_t>(size));
    decoder.decode(encode_lz_track(track, carry), size);
    // A track shorter than MAX_MATCH replaces only as many carried bytes as it has and keeps the
    // rest of the previous carry. The decoder's carried bytes must agree in either case.
    const LzCarry after = carry_after_track(carry, track);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), decoder.carried_bytes())) << "track bytes " << size;
  }
}

}  // namespace
}  // namespace sfx
