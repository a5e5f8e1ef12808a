// Runs the fuzzer bodies on inputs made from valid blocks and payloads with
// bytes changed, cut or appended, so that every build (and the sanitizer
// build in particular) exercises the decoders on damaged data.
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <random>

#include "host/encode/lz_encoder.h"
#include "host/disk_image/disk_image.h"
#include "host/encode/run_length_coder.h"
#include "host/pack/default_stub.h"
#include "host/pack/payload_writer.h"

namespace sfx {
namespace {

std::vector<uint8_t> damaged(std::vector<uint8_t> bytes, std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n && !bytes.empty(); ++i)
        bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      break;
    case 1:
      bytes.resize(bytes.empty() ? 0 : rng() % bytes.size());
      break;
    case 2:
      for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
      break;
    default:
      if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<long>(rng() % bytes.size()));
      break;
  }
  return bytes;
}

TEST(FuzzTargets, TrackDecodingSurvivesDamagedBlocks) {
  std::mt19937 rng(1);
  std::vector<uint8_t> track(4608);
  for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i % 300 < 200 ? "abcab"[i % 5] : rng());
  const auto lz = encode_lz_track(track, LzCarry{});
  const auto run = encode_run_length_block(track);
  for (int i = 0; i < 600; ++i) {
    auto input = damaged(i % 2 ? lz : run, rng);
    input.insert(input.begin(), static_cast<uint8_t>(rng()));
    fuzz_track_decoding(input.data(), input.size());
  }
}

TEST(FuzzTargets, PackedFileReadingSurvivesDamage) {
  std::mt19937 rng(2);
  std::vector<uint8_t> image(368640, 0xF6);
  for (size_t i = 0; i < 60000; ++i) image[i] = static_cast<uint8_t>(i % 7 ? 'x' + i % 3 : rng());
  for (bool protect : {false, true}) {
    PackOptions options;
    options.description_lines = {"one", "two"};
    if (protect) options.password = "password";
    auto payload = build_payload(image, options);
    ASSERT_TRUE(payload.ok());
    for (int i = 0; i < 150; ++i) {
      const auto input = damaged(payload->bytes, rng);
      auto exe = default_stub();
      exe.insert(exe.end(), input.begin(), input.end());
      fuzz_packed_file(exe.data(), exe.size());
    }
  }
}

// ImageDisk files as `extract` writes them, with a layout, mostly of
// compressed filler sectors so that damage often lands in track headers,
// maps and record types.
TEST(FuzzTargets, ImdFileReadingSurvivesDamage) {
  std::mt19937 rng(3);
  for (size_t image_bytes : {163840u, 368640u}) {
    std::vector<uint8_t> image(image_bytes, 0xF6);
    for (size_t i = 0; i < image.size(); i += 4096) image[i] = static_cast<uint8_t>(rng());
    PackOptions options;
    options.interleave = 3;
    options.skew = -2;
    options.sector_base = 0x40;
    auto payload = build_payload(image, options);
    ASSERT_TRUE(payload.ok());
    auto exe = default_stub();
    exe.insert(exe.end(), payload->bytes.begin(), payload->bytes.end());
    auto info = read_payload_info(exe);
    ASSERT_TRUE(info.ok());
    auto imd = packed_image_file(*info, image, DiskFileType::imagedisk);
    ASSERT_TRUE(imd.ok()) << imd.error();
    fuzz_imd_file(imd->data(), imd->size());
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> input = damaged(*imd, rng);
      if (i % 3 == 0) input = damaged(std::move(input), rng);
      fuzz_imd_file(input.data(), input.size());
    }
  }
}

}  // namespace
}  // namespace sfx
