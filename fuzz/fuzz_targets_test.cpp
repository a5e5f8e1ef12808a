// Runs the fuzzer bodies on inputs made from valid blocks and payloads with
// bytes changed, cut or appended, so that every build (and the sanitizer
// build in particular) exercises the decoders on damaged data.
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <random>

#include "common/bytes.h"
#include "host/encode/lz_encoder.h"
#include "host/fat/fat_directory.h"
#include "host/libdsk/track_test_files.h"
#include "host/fat/fat_listing.h"
#include "host/disk_image/disk_image.h"
#include "host/encode/run_length_coder.h"
#include "host/pack/default_stub.h"
#include "host/pack/payload_writer.h"
#include "payload/mz_image.h"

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
    EXPECT_EQ(fuzz_track_decoding(input.data(), input.size()), "") << "input " << i;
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

// A 160K FAT12 diskette: a volume label, a file with a long name over two
// clusters, and a folder holding one file.
std::vector<uint8_t> small_fat_image() {
  std::vector<uint8_t> image(320 * 512, 0xF6);
  std::fill(image.begin(), image.begin() + 7 * 512, 0);
  const uint8_t boot[] = {0xEB, 0x3C, 0x90, 'F', 'U', 'Z', 'Z', ' ', ' ', ' ', ' ', 0x00, 0x02, 1, 1, 0, 2, 64, 0,
                          0x40, 0x01, 0xFE, 1, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x29, 1, 2, 3, 4};
  std::copy(std::begin(boot), std::end(boot), image.begin());
  const uint8_t fat[] = {0xFE, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0xFF, 0xFF, 0x0F};  // 2->3, 3, 4 and 5 end
  for (size_t copy : {512u, 1024u}) std::copy(std::begin(fat), std::end(fat), image.begin() + copy);
  const auto entry = [&](size_t at, const char* name11, uint8_t attributes, uint16_t cluster, uint32_t size) {
    std::copy(name11, name11 + 11, image.begin() + at);
    image[at + 11] = attributes;
    store_le16(&image[at + 26], cluster);
    store_le16(&image[at + 28], static_cast<uint16_t>(size));
  };
  const size_t root = 3 * 512;
  entry(root, "FUZZ       ", 0x08, 0, 0);
  const char16_t long_name[] = u"Long name.txt";
  const size_t slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  image[root + 32] = 0x41;
  image[root + 32 + 11] = 0x0F;
  image[root + 32 + 13] = short_name_checksum(reinterpret_cast<const uint8_t*>("LONGNA~1TXT"));
  for (size_t k = 0; k < 13; ++k) store_le16(&image[root + 32 + slots[k]], long_name[k]);
  entry(root + 64, "LONGNA~1TXT", 0x20, 2, 700);
  entry(root + 96, "SUB        ", 0x10, 4, 0);
  const size_t sub = 7 * 512 + 2 * 512;
  std::fill(image.begin() + sub, image.begin() + sub + 512, 0);
  entry(sub, ".          ", 0x10, 4, 0);
  entry(sub + 32, "..         ", 0x10, 0, 0);
  entry(sub + 64, "INNER   TXT", 0x20, 5, 10);
  return image;
}

// Packed files behind a 64-byte program, damaged where identification looks
// (the program's header, the payload header) and anywhere else.
TEST(FuzzTargets, ScanIdentificationSurvivesDamage) {
  std::mt19937 rng(4);
  std::vector<uint8_t> image(163840, 0xF6);
  for (size_t i = 0; i < 20000; ++i) image[i] = static_cast<uint8_t>(i % 5 ? 'a' + i % 7 : rng());
  std::vector<uint8_t> stub(64, 0);
  MzHeader header{};
  header.image_end = 64;
  header.header_paragraphs = 2;
  store_mz_header(header, stub.data());
  for (bool protect : {false, true}) {
    PackOptions options;
    if (protect) options.password = "PASSWORD";
    auto payload = build_payload(image, options);
    ASSERT_TRUE(payload.ok());
    std::vector<uint8_t> exe = stub;
    exe.insert(exe.end(), payload->bytes.begin(), payload->bytes.end());
    EXPECT_EQ(fuzz_scan_identification(exe.data(), exe.size()), "");
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> start(exe.begin(), exe.begin() + 100);
      start = damaged(start, rng);
      start.insert(start.end(), exe.begin() + 100, exe.end());
      const auto input = i % 3 ? start : damaged(exe, rng);
      EXPECT_EQ(fuzz_scan_identification(input.data(), input.size()), "") << "input " << i;
    }
  }
}

TEST(FuzzTargets, FatListingSurvivesDamage) {
  const std::vector<uint8_t> image = small_fat_image();
  auto whole = list_fat_files(image);
  ASSERT_TRUE(whole.ok()) << whole.error();
  ASSERT_EQ(whole->files.size(), 3u);
  EXPECT_EQ(whole->volume_label, "FUZZ");
  EXPECT_EQ(whole->files[0].path, "Long name.txt");
  EXPECT_EQ(whole->files[2].path, "SUB/INNER.TXT");
  for (const FatFile& f : whole->files) EXPECT_EQ(f.problem, "") << f.path;
  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> input(image.begin(), image.begin() + 10 * 512);  // all tables, the first clusters
    input = damaged(damaged(input, rng), rng);
    input.insert(input.end(), image.begin() + 10 * 512, image.end());
    fuzz_fat_listing(input.data(), input.size());
  }
}

// The file `extract` writes, of the kind `type`, for an image of mostly
// filler (random bytes every 4 KB) packed with interleave 3, skew -2 and
// sector base 40h.
Result<std::vector<uint8_t>> diskette_file_with_layout(std::mt19937& rng, size_t image_bytes, DiskFileType type) {
  std::vector<uint8_t> image(image_bytes, 0xF6);
  for (size_t i = 0; i < image.size(); i += 4096) image[i] = static_cast<uint8_t>(rng());
  PackOptions options;
  options.interleave = 3;
  options.skew = -2;
  options.sector_base = 0x40;
  auto payload = build_payload(image, options);
  if (!payload) return Error{payload.error()};
  auto exe = default_stub();
  exe.insert(exe.end(), payload->bytes.begin(), payload->bytes.end());
  auto info = read_payload_info(exe);
  if (!info) return Error{info.error()};
  return packed_image_file(*info, image, type);
}

// ImageDisk files as `extract` writes them, with a layout, mostly of
// compressed filler sectors so that damage often lands in track headers,
// maps and record types.
TEST(FuzzTargets, ImdFileReadingSurvivesDamage) {
  std::mt19937 rng(3);
  for (size_t image_bytes : {163840u, 368640u}) {
    auto imd = diskette_file_with_layout(rng, image_bytes, DiskFileType::imagedisk);
    ASSERT_TRUE(imd.ok()) << imd.error();
    fuzz_imd_file(imd->data(), imd->size());
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> input = damaged(*imd, rng);
      if (i % 3 == 0) input = damaged(std::move(input), rng);
      fuzz_imd_file(input.data(), input.size());
    }
  }
}

// HFE files as `extract` writes them, with a layout. The damage lands mostly
// in the cells, so that broken marks, CRCs and fields are read; the header
// and track list get some of their own.
TEST(FuzzTargets, HfeFileReadingSurvivesDamage) {
  std::mt19937 rng(5);
  auto hfe = diskette_file_with_layout(rng, 163840, DiskFileType::hfe);
  ASSERT_TRUE(hfe.ok()) << hfe.error();
  fuzz_hfe_file(hfe->data(), hfe->size());
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> input = *hfe;
    if (i % 4 == 0) {
      input[rng() % 1024] = static_cast<uint8_t>(rng());
    } else {
      for (int n = 0; n < 20; ++n) input[1024 + rng() % (input.size() - 1024)] ^= static_cast<uint8_t>(1u << rng() % 8);
    }
    if (i % 10 == 9) input.resize(rng() % input.size());
    fuzz_hfe_file(input.data(), input.size());
  }
}

// TeleDisk files, plain and advanced, with a layout and sectors of every
// encoding, and CopyQM files, so that damage lands in headers, counts, runs
// and the compressed stream.
TEST(FuzzTargets, TrackFileReadingSurvivesDamage) {
  std::mt19937 rng(4);
  std::vector<uint8_t> image(163840, 0xF6);
  for (size_t i = 0; i < image.size(); i += 512)
    for (size_t k = 0; k < (i / 512) % 300; ++k) image[i + k] = static_cast<uint8_t>(k % 3 ? rng() : k);
  const auto plain = testing::write_plain_teledisk(testing::teledisk_of_image(image, 40, 1, 8, 3, 0x40));
  const std::vector<std::vector<uint8_t>> teledisk = {plain, testing::advanced_teledisk(plain)};
  const auto copyqm = testing::copyqm_of_image(image, 40, 1, 8);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> input = damaged(teledisk[i % 2], rng);
    fuzz_teledisk_file(input.data(), input.size());
    input = damaged(copyqm, rng);
    fuzz_copyqm_file(input.data(), input.size());
  }
}

// Layouts, passwords and image contents of every kind, each packed and
// extracted again. Long periods go into the small sizes only: the coder's
// slow cases (long periods of noise, very short periods) stay cheap there.
TEST(FuzzTargets, RoundTripIsBitExact) {
  std::mt19937 rng(3);
  for (int i = 0; i < 16; ++i) {
    const uint8_t format = static_cast<uint8_t>(i % 8);
    std::vector<uint8_t> input = {format, static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                  static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 64)};
    const std::vector<size_t> periods =
        format < 4 ? std::vector<size_t>{0, 1, 7, 512, 3000, 40000} : std::vector<size_t>{0, 1, 300};
    const size_t period = periods[rng() % periods.size()];
    const bool text = rng() % 2;
    for (size_t b = 0; b < period; ++b) input.push_back(static_cast<uint8_t>(text ? "sfx disk "[rng() % 9] : rng()));
    EXPECT_TRUE(fuzz_round_trip(input.data(), input.size()))
        << "format " << int(format) << ", layout " << int(input[1]) << " " << int(input[2]) << " " << int(input[3])
        << ", flags " << int(input[4]) << ", period " << period;
  }
}

// Payloads with damaged headers, descriptions and tracks, behind this
// project's DOS program on the emulated PC, with the keys of a copy.
TEST(FuzzTargets, RunningTheProgramOnDamagedPayloadsKeepsToTheRules) {
  std::mt19937 rng(3);
  std::vector<uint8_t> image(368640, 0xF6);
  for (size_t i = 0; i < 40000; ++i) image[i] = static_cast<uint8_t>(i % 7 ? 'x' + i % 3 : rng());
  for (bool protect : {false, true}) {
    PackOptions options;
    options.description_lines = {"one"};
    if (protect) options.password = "pw";
    auto payload = build_payload(image, options);
    ASSERT_TRUE(payload.ok());
    const std::string keys = protect ? "pw\n\nN" : "\nN";
    for (int i = 0; i < 12; ++i) {
      const auto body = i == 0 ? payload->bytes : damaged(payload->bytes, rng);
      std::string input = static_cast<char>(keys.size()) + keys;
      input.append(body.begin(), body.end());
      EXPECT_EQ(fuzz_run_program(reinterpret_cast<const uint8_t*>(input.data()), input.size()), "") << "input " << i;
    }
  }
}

}  // namespace
}  // namespace sfx
