/*
 * Tests next_track and the run-length decoder on hand-built, unscrambled records. Helpers build
 * run-length items: a little-endian count, negative for a fill followed by one byte, non-negative
 * for that many literal bytes. Other helpers join items and prefix a record head of CRC and signed
 * length. Reader runs them through a TrackReader over a MemorySource, with buffers laid out in a
 * 64 KB block.
 */
#include "payload/track_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "decode/run_length_block.h"
#include "host/inspect/memory_source.h"
#include "payload/buffer_block.h"

namespace sfx {
namespace {

constexpr uint16_t TRACK = 4608;

// Count stored as -count, so 4608 becomes 0xEE00 (bytes 00 EE), followed by the byte to repeat.
std::vector<uint8_t> fill_item(int count, uint8_t byte) {
  std::vector<uint8_t> item(2);
  store_le16(item.data(), static_cast<uint16_t>(-count));
  item.push_back(byte);
  return item;
}

// An empty literal is a two-byte item that adds nothing to the track.
std::vector<uint8_t> literal_item(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> item(2);
  store_le16(item.data(), static_cast<uint16_t>(bytes.size()));
  item.insert(item.end(), bytes.begin(), bytes.end());
  return item;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<uint8_t> record(uint16_t crc, int16_t length, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> r(4);
  store_le16(r.data(), crc);
  store_le16(r.data() + 2, static_cast<uint16_t>(length));
  r.insert(r.end(), block.begin(), block.end());
  return r;
}

uint16_t crc_of(const std::vector<uint8_t>& track) {
  Crc16Table table{};
  return crc16(table, track.data(), static_cast<uint16_t>(track.size()));
}

// Plays `stream` (unscrambled) through next_track, as a copy does.
struct Reader {
  // The TrackReader is value-initialized, so its cipher state is 0 and every chunk passes through
  // the stream undescrambled.
  explicit Reader(std::vector<uint8_t> stream_bytes)
      : bytes(std::move(stream_bytes)), source(bytes), state(std::make_unique<TrackReader>()), block(65536) {
    TrackReader& r = *state;
    r.source = &source;
    r.crc_table = &crc_table;
    r.track_bytes = TRACK;
    lay_out_buffers(r, block.data(), static_cast<uint32_t>(block.size()));
    reset_decoder(r.decoder);
  }
  std::vector<uint8_t> track() const { return {block.begin(), block.begin() + TRACK}; }
  // File position less the bytes still buffered is how much of the stream next_track has consumed.
  uint64_t position() { return source.seek(SOURCE_FROM_CURRENT, 0) - state->stream.bytes_left; }
  std::vector<uint8_t> bytes;
  MemorySource source;
  Crc16Table crc_table{};
  std::unique_ptr<TrackReader> state;
  std::vector<uint8_t> block;
};

TEST(TrackRecords, SevenByteRecordOfAZeroTrack) {
  // Length 0xFFFD is -3; the fill item 00 EE 00 repeats byte 0 4608 times, and that track's CRC is
  // 0.
  Reader r({0x00, 0x00, 0xFD, 0xFF, 0x00, 0xEE, 0x00});
  ASSERT_EQ(next_track(*r.state), Fault::none);
  EXPECT_EQ(r.track(), std::vector<uint8_t>(TRACK, 0));
  EXPECT_EQ(r.state->track_crc, 0);
  EXPECT_EQ(r.state->block_length, -3);
}

TEST(TrackRecords, ATrackThatDecodesToOtherBytesThanItsCheckNamesFails) {
  const std::vector<uint8_t> ones(TRACK, 1);
  Reader good(record(crc_of(ones), -3, fill_item(TRACK, 1)));
  EXPECT_EQ(next_track(*good.state), Fault::none);
  // Flipping one CRC bit must give track_check while the buffer still holds the decoded ones,
  // since the CRC is compared after decoding.
  Reader bad(record(static_cast<uint16_t>(crc_of(ones) ^ 1), -3, fill_item(TRACK, 1)));
  EXPECT_EQ(next_track(*bad.state), Fault::track_check);
  EXPECT_EQ(bad.track(), ones) << "the track is decoded all the same";
}

TEST(TrackRecords, RunBlocks) {
  std::vector<uint8_t> whole(TRACK);
  for (size_t i = 0; i < TRACK; ++i) whole[i] = static_cast<uint8_t>(i * 31);
  const std::vector<uint8_t> half_a(TRACK / 2, 0xA5);
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    Fault result;
  };
  // Each failing case breaks one rule: writing past the track (a fill of 32768 is stored as
  // 0x8000), stopping short of it, or a literal, fill byte or count word cut off by the end of the
  // block.
  const Case cases[] = {
      {"one fill", fill_item(TRACK, 0xF6), Fault::none},
      {"one literal item of the whole track", literal_item(whole), Fault::none},
      {"empty items anywhere before the end", joined({literal_item({}), fill_item(TRACK / 2, 0xA5), literal_item({}),
                                                     fill_item(TRACK / 2, 0xA5)}), Fault::none},
      {"fill one byte too many", fill_item(TRACK + 1, 0), Fault::track_undecodable},
      {"literal one byte too many", joined({fill_item(TRACK - 1, 0), literal_item({1, 2})}), Fault::track_undecodable},
      {"fill of 32768", fill_item(32768, 0), Fault::track_undecodable},
      {"items stop short of the track", fill_item(TRACK - 1, 0), Fault::track_undecodable},
      {"literal reaches past the block", joined({fill_item(TRACK - 4, 0), {4, 0, 1, 2}}), Fault::track_undecodable},
      {"fill byte missing", {0x00, 0xEE}, Fault::track_undecodable},
      {"count cut in half", joined({fill_item(TRACK - 4, 0), {4}}), Fault::track_undecodable},
  };
  // Calls the run-length decoder directly, with no record head or stream.
  for (const Case& c : cases) {
    std::vector<uint8_t> track(TRACK);
    EXPECT_EQ(decode_run_length_block(c.block.data(), static_cast<uint16_t>(c.block.size()), track.data(), TRACK), c.result)
        << c.name;
  }
}

TEST(TrackRecords, BlockLengthBound) {
  std::vector<uint8_t> whole(TRACK, 7);
  // 4608 + 2 = 4610 bytes, exactly max_block_bytes; the negative length selects run-length
  // decoding.
  const auto exact = literal_item(whole);  // track_bytes + 2 bytes
  Reader ok(record(crc_of(whole), static_cast<int16_t>(-(TRACK + 2)), exact));
  EXPECT_EQ(next_track(*ok.state), Fault::none);
  EXPECT_EQ(ok.track(), whole);

  auto longer = exact;
  longer.push_back(0);
  // 4611 bytes is one over the bound.
  Reader too_long(record(0, static_cast<int16_t>(-(TRACK + 3)), longer));
  EXPECT_EQ(next_track(*too_long.state), Fault::track_undecodable);
  EXPECT_EQ(too_long.position(), 4u) << "only the CRC and length are read";

  // -32768 must be refused rather than wrap to a small magnitude.
  Reader most_negative(record(0, -32768, fill_item(TRACK, 0)));
  EXPECT_EQ(next_track(*most_negative.state), Fault::track_undecodable);
}

TEST(TrackRecords, TrailingBlockBytesAreSkippedWithTheRecord) {
  // Three spare bytes follow a fill that already fills the track. The length -6 covers them, so
  // they are read with the record and the second record starts right after.
  auto first = joined({fill_item(TRACK, 1), {9, 9, 9}});
  const std::vector<uint8_t> ones(TRACK, 1), twos(TRACK, 2);
  auto stream = joined({record(crc_of(ones), static_cast<int16_t>(-first.size()), first),
                        record(crc_of(twos), -3, fill_item(TRACK, 2))});
  Reader r(stream);
  ASSERT_EQ(next_track(*r.state), Fault::none);
  ASSERT_EQ(next_track(*r.state), Fault::none);
  EXPECT_EQ(r.track(), twos);
  // Two records use up the stream, so the next head read finds no data.
  EXPECT_EQ(next_track(*r.state), Fault::data_cut) << "end of the data";
}

}  // namespace
}  // namespace sfx
