// Damaged and hostile TeleDisk and CopyQM files: each refused with one line
// naming what is wrong, exit status 1, and within the bounds of
// input_limits.h however large the file says it is.
#include <gtest/gtest.h>

#include <functional>

#include "host/libdsk/teledisk_file.h"
#include "host/libdsk/track_test_files.h"
#include "host/util/input_limits.h"
#include "testing/command_runner.h"

namespace sfx {
namespace {

using testing::CommandRunner;

// 40 cylinders, 2 heads and 9 sectors of 512 bytes make a 368,640-byte image; each track then
// takes 4 + 9 × 521 = 4,693 bytes.
constexpr unsigned CYLINDERS = 40, HEADS = 2, SECTORS = 9;
// Plain TeleDisk records of sectors stored as they are: a track header, then
// per sector 6 bytes of header, 3 of data header and 512 of data.
constexpr size_t TRACK_BYTES = 4 + SECTORS * (6 + 3 + 512);

// Tracks follow the header directly, with no comment block, cylinder by cylinder and head 0 before
// head 1: track 1 is cylinder 0 head 1, and track 79 is cylinder 39 head 1.
size_t track_at(unsigned track) { return TELEDISK_HEADER_BYTES + track * TRACK_BYTES; }
// The 9 skips a sector's 6 header bytes and 3 data-header bytes; for example, sector_data_at(0, 3)
// = 12 + 4 + 3 × 521 + 9 = 1,588, the data of sector id 4.
size_t sector_data_at(unsigned track, unsigned sector) { return track_at(track) + 4 + sector * 521 + 9; }

std::vector<uint8_t> image_360k() {
  std::vector<uint8_t> image(size_t{CYLINDERS} * HEADS * SECTORS * 512);
  // Consecutive bytes differ by 1 or 2, so they never repeat.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 / 512 + i);
  return image;
}

std::vector<uint8_t> plain_teledisk() {
  auto file = testing::teledisk_of_image(image_360k(), CYLINDERS, HEADS, SECTORS);
  // With runs off, every sector is stored plain, so the fixed offsets above hold.
  file.runs = false;
  return testing::write_plain_teledisk(file);
}

// Used after changing a header byte, so that only the intended fault is left.
void fix_header_crc(std::vector<uint8_t>& f) {
  const uint16_t crc = teledisk_crc(std::span(f).first(10));
  f[10] = static_cast<uint8_t>(crc);
  f[11] = static_cast<uint8_t>(crc >> 8);
}

// A track header's fields changed, its check byte made to match.
void set_track_header(std::vector<uint8_t>& f, unsigned track, size_t field, uint8_t value) {
  f[track_at(track) + field] = value;
  // Fields 0, 1 and 2 are count, cylinder and head; the check byte is the low byte of the CRC over
  // them.
  f[track_at(track) + 3] = static_cast<uint8_t>(teledisk_crc(std::span(f).subspan(track_at(track), 3)));
}

std::vector<uint8_t> copyqm() { return testing::copyqm_of_image(image_360k(), CYLINDERS, HEADS, SECTORS); }

void fix_copyqm_sum(std::vector<uint8_t>& f) {
  unsigned sum = 0;
  // The 133 header bytes must sum to 0 modulo 256, so byte 84h becomes the negative of the others'
  // sum.
  for (size_t i = 0; i < 133; ++i) sum += i == 0x84 ? 0 : f[i];
  f[0x84] = static_cast<uint8_t>(-sum);
}

// One damaged file: name names the test case and its folder, file is the name it is written under,
// and message must appear in the error line.
struct Hostile {
  const char* name;
  const char* file;
  std::function<std::vector<uint8_t>()> bytes;
  const char* message;  // part of the one line on standard error
};

std::vector<Hostile> hostile_files() {
  return {
      {"header_crc", "x.td0", [] { auto f = plain_teledisk(); f[4] ^= 1; return f; },
       "its TeleDisk header fails its check (CRC)"},
      {"later_volume", "x.td0", [] { auto f = plain_teledisk(); f[2] = 1; fix_header_crc(f); return f; },
       "a later volume of a TeleDisk set"},
      {"only_signature", "x.td0", [] { return std::vector<uint8_t>{'T', 'D'}; }, "ends inside its TeleDisk header"},
      {"track_crc", "x.td0", [] { auto f = plain_teledisk(); f[track_at(1) + 3] ^= 0xFF; return f; },
       "cylinder 0 head 1: its track header fails its check (CRC)"},
      {"sector_crc", "x.td0", [] { auto f = plain_teledisk(); f[sector_data_at(0, 3) + 100] ^= 1; return f; },
       "cylinder 0 head 0: sector 4: its data fails its check (CRC)"},
      {"too_many_sectors", "x.td0", [] { auto f = plain_teledisk(); set_track_header(f, 0, 0, 40); return f; },
       "cylinder 0 head 0 has 40 sectors; a diskette track holds at most 36"},
      {"count_past_records", "x.td0", [] { auto f = plain_teledisk(); set_track_header(f, 79, 0, 10); return f; },
       "cylinder 39 head 1 ends inside a sector header"},
      {"cylinder_beyond", "x.td0", [] { auto f = plain_teledisk(); set_track_header(f, 0, 1, 90); return f; },
       "cylinder 90 head 0 lies beyond the 84 cylinders"},
      {"track_twice", "x.td0", [] { auto f = plain_teledisk(); set_track_header(f, 1, 2, 0); return f; },
       "cylinder 0 head 0 appears twice"},
      {"data_length_wrong", "x.td0", [] { auto f = plain_teledisk(); f[sector_data_at(2, 0) - 3] = 0x10; return f; },
       "cylinder 1 head 0: sector 1: its data block does not give 512 bytes"},
      {"cut_between_tracks", "x.td0", [] { auto f = plain_teledisk(); f.resize(track_at(5)); return f; },
       "ends without its end-of-tracks record (the file is cut short)"},
      {"cut_inside_data", "x.td0", [] { auto f = plain_teledisk(); f.resize(sector_data_at(0, 0) + 100); return f; },
       "sector 1 ends inside its data (the file is cut short)"},
      {"advanced_cut", "x.td0",
       [] { auto f = testing::advanced_teledisk(plain_teledisk()); f.resize(f.size() / 2); return f; }, "ends"},
      // A small file whose records would expand to much more than any
      // diskette: the expansion stops at the bound.
      {"advanced_without_end", "x.td0",
       [] {
         // The plain file, end record included, is padded with zeros to 100,000 bytes past the
         // bound, which compresses to a small stream.
         std::vector<uint8_t> plain = plain_teledisk();
         plain.resize(MAX_TRACK_FILE_BYTES + 100'000, 0);
         return testing::advanced_teledisk(plain);
       },
       "it expands to more than 5963776 bytes, more than a TeleDisk file of a diskette holds"},
      {"copyqm_sum", "x.cqm", [] { auto f = copyqm(); f[0x30] ^= 1; return f; }, "do not sum to 0"},
      {"copyqm_heads", "x.cqm", [] { auto f = copyqm(); f[0x12] = 3; fix_copyqm_sum(f); return f; },
       "its header gives 3 heads"},
      {"copyqm_cylinders", "x.cqm", [] { auto f = copyqm(); f[0x5B] = 200; fix_copyqm_sum(f); return f; },
       "its header gives 200 cylinders"},
      {"copyqm_sector_size", "x.cqm", [] { auto f = copyqm(); f[0x04] = 3; fix_copyqm_sum(f); return f; },
       "its header gives sectors of 768 bytes"},
      {"copyqm_data_crc", "x.cqm", [] { auto f = copyqm(); f[1000] ^= 1; return f; },
       "its sector data fails its check (CRC)"},
      {"copyqm_cut", "x.cqm", [] { auto f = copyqm(); f.resize(f.size() / 2); return f; }, "cut short"},
      {"copyqm_runs_past_geometry", "x.cqm",
       [] {
         auto f = copyqm();
         f.insert(f.end(), {0x00, 0x80, 0xE5});  // 32,768 more bytes
         return f;
       },
       "its sector data runs past the 40 cylinders its header gives"},
  };
}

class HostileTrackFile : public ::testing::TestWithParam<Hostile> {};

// Every file is run through both commands, and each must exit with status 1 and write exactly one
// line containing the message.
TEST_P(HostileTrackFile, IsRefusedInOneLine) {
  const Hostile& h = GetParam();
  CommandRunner runner(std::string("hostile_") + h.name);
  runner.write(h.file, h.bytes());
  for (const std::string& command : {"pack " + std::string(h.file) + " -o X.EXE", "list " + std::string(h.file)}) {
    const auto outcome = runner.run(command);
    EXPECT_EQ(outcome.status, 1) << command;
    EXPECT_NE(outcome.err.find(h.message), std::string::npos) << command << ": " << outcome.err;
    // Counting newlines catches a second line such as a libdsk diagnostic or a repeated error.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << command << ": " << outcome.err;
  }
}

// Each case is named after its name field, so the names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Files, HostileTrackFile, ::testing::ValuesIn(hostile_files()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file larger than any diskette's is refused as soon as that much is read.
TEST(TrackFileBound, LargerFileRefusedAtTheBound) {
  CommandRunner runner("track_file_bound");
  std::vector<uint8_t> big = plain_teledisk();
  // One byte past the bound is enough; the zeros come after the end record, which the layout walk
  // would ignore, so only the size bound can refuse this file.
  big.resize(MAX_TRACK_FILE_BYTES + 1, 0);
  runner.write("big.td0", big);
  const auto outcome = runner.run("pack big.td0 -o X.EXE");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("larger than a TeleDisk image of a diskette can be"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace sfx
