// Speed of coding and decoding single tracks, on a synthetic text-and-code
// track of each track size. The corpus figures come from benchmark.sh.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "common/crc16.h"
#include "decode/lz_decoder.h"
#include "host/encode/lz_encoder.h"

namespace {

// Times LZ coding, LZ decoding and CRC-16 of one synthetic track per size, reporting bytes per
// second. sample_track seeds its generator with 42, so each size always gets the same bytes: on
// each pick, one time in eight it appends 16 random bytes, otherwise one of ten code-like words,
// and the result is cut to the requested size.
std::vector<uint8_t> sample_track(size_t size) {
  static const char* words[] = {"int ", "main", "(void) ", "{\n", "return ", "0;\n", "}\n", "the ", "diskette ", "sector "};
  std::mt19937 rng(42);
  std::vector<uint8_t> track;
  while (track.size() < size) {
    if (rng() % 8 == 0) {
      for (int i = 0; i < 16; ++i) track.push_back(static_cast<uint8_t>(rng()));
    } else {
      const char* w = words[rng() % 10];
      while (*w) track.push_back(static_cast<uint8_t>(*w++));
    }
  }
  track.resize(size);
  return track;
}

void BM_EncodeTrack(benchmark::State& state) {
  const auto track = sample_track(static_cast<size_t>(state.range(0)));
  // A fresh, empty LzCarry each iteration makes every pass code the same track with nothing
  // carried in its window.
  for (auto _ : state) benchmark::DoNotOptimize(sfx::encode_lz_track(track, sfx::LzCarry{}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecodeTrack(benchmark::State& state) {
  const auto track = sample_track(static_cast<size_t>(state.range(0)));
  // Coded once, outside the loop, so only decoding is timed; every iteration decodes into the same
  // output buffer.
  const auto block = sfx::encode_lz_track(track, sfx::LzCarry{});
  auto decoder = std::make_unique<sfx::DecoderState>();
  sfx::reset_decoder(*decoder);
  std::vector<uint8_t> out(track.size());
  for (auto _ : state) {
    sfx::decode_track(*decoder, block.data(), static_cast<uint16_t>(block.size()), out.data(),
                      static_cast<uint16_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc16(benchmark::State& state) {
  const auto track = sample_track(static_cast<size_t>(state.range(0)));
  // Zero-initialised, so ready is false: the first timed crc16 call builds the table and later
  // calls reuse it.
  sfx::Crc16Table table{};
  for (auto _ : state)
    benchmark::DoNotOptimize(sfx::crc16(table, track.data(), static_cast<uint16_t>(track.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Track sizes of 4,608, 9,216 and 18,432 bytes; the CRC is timed at the middle size only.
BENCHMARK(BM_EncodeTrack)->Arg(4608)->Arg(9216)->Arg(18432);
BENCHMARK(BM_DecodeTrack)->Arg(4608)->Arg(9216)->Arg(18432);
BENCHMARK(BM_Crc16)->Arg(9216);

}  // namespace

BENCHMARK_MAIN();
