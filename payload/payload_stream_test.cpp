#include "payload/payload_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/inspect/memory_source.h"
#include "host/pack/stream_scrambler.h"

namespace sfx {
namespace {

constexpr uint16_t CHUNK = 10;

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A stream over `file` whose data starts at byte 3, read through a buffer of
// `capacity` bytes.
struct StreamFixture {
  StreamFixture(std::vector<uint8_t> data, CipherState start, uint16_t capacity)
      : file(3, 0xEE), source(file_span()), buffer(capacity), cipher(start) {
    file.insert(file.end(), data.begin(), data.end());
    source = MemorySource(file);
    source.seek(SOURCE_FROM_START, 3);
    stream.buffer = buffer.data();
    stream.capacity = capacity;
    stream.chunk_size = CHUNK;
    stream_mark(stream, source, cipher);
  }
  std::span<const uint8_t> file_span() const { return file; }
  std::vector<uint8_t> read(uint16_t n, Fault expect = Fault::none) {
    std::vector<uint8_t> out(n);
    EXPECT_EQ(stream_read(stream, source, cipher, out.data(), n), expect);
    return out;
  }
  std::vector<uint8_t> file;
  MemorySource source;
  std::vector<uint8_t> buffer;
  PayloadStream stream{};
  CipherState cipher;
};

std::vector<uint8_t> scrambled(std::vector<uint8_t> plain, CipherState start) {
  scramble_data_stream(plain, start, CHUNK);
  return plain;
}

TEST(PayloadStream, DeliversTheDescrambledBytesAcrossChunksAndPieces) {
  const auto plain = random_bytes(57, 1);
  for (uint16_t capacity : {CHUNK, uint16_t{4}, uint16_t{1}}) {
    StreamFixture f(scrambled(plain, 0xB38C), 0xB38C, capacity);
    std::vector<uint8_t> got;
    for (uint16_t n : {3, 7, 10, 1, 19, 17}) {  // ends exactly at a boundary, spans several
      const auto part = f.read(n);
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, plain) << "capacity " << capacity;
    f.read(1, Fault::data_cut);
  }
}

TEST(PayloadStream, EndOfDataInsideARequestFails) {
  StreamFixture f(random_bytes(15, 2), 0, CHUNK);
  f.read(12);
  f.read(4, Fault::data_cut);
}

TEST(PayloadStream, RewindGivesTheSameBytesAgain) {
  const auto plain = random_bytes(45, 3);
  StreamFixture f(scrambled(plain, 0x71F0), 0x71F0, CHUNK);
  EXPECT_EQ(f.read(45), plain);
  stream_rewind(f.stream, f.source, f.cipher);
  EXPECT_EQ(f.read(20), std::vector<uint8_t>(plain.begin(), plain.begin() + 20));
  stream_rewind(f.stream, f.source, f.cipher);  // after a copy that stopped half-way
  EXPECT_EQ(f.read(45), plain);
}

// With a key byte of 0, a chunk whose last stored byte is 0 leaves the state
// 0 at the next boundary: from there on the data is stored as it is.
TEST(PayloadStream, ZeroStateAtAChunkBoundaryPassesTheRestThrough) {
  auto stored = random_bytes(35, 4);
  stored[CHUNK - 1] = 0;
  for (size_t i = 0; i < CHUNK - 1; ++i)
    if (stored[i] == 0) stored[i] = 1;
  const CipherState start = 0x0081;
  auto plain = stored;
  descramble(start, plain.data(), CHUNK);
  ASSERT_EQ(scrambled(plain, start), stored) << "the writer stores the rest unscrambled";
  for (uint16_t capacity : {CHUNK, uint16_t{3}}) {
    StreamFixture f(stored, start, capacity);
    EXPECT_EQ(f.read(35), plain);
    EXPECT_EQ(f.cipher, 0);
  }
  // The same zero byte in the middle of a chunk changes nothing of the kind.
  auto mid = random_bytes(35, 5);
  mid[4] = 0;
  StreamFixture g(scrambled(mid, start), start, 3);
  EXPECT_EQ(g.read(35), mid);
}

}  // namespace
}  // namespace sfx
