// TeleDisk and CopyQM files, made by libdsk's dsktrans and by this project's
// test writers, read alike by the readers here, by dsktrans and by MAME's
// floptool, and packed so that `extract` gives the source image back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "host/disk_image/disk_image.h"
#include "host/libdsk/copyqm_tracks.h"
#include "host/libdsk/teledisk_file.h"
#include "host/libdsk/track_test_files.h"
#include "host/libdsk/teledisk_tracks.h"
#include "host/util/input_limits.h"
#include "testing/command_runner.h"
#include "testing/fat_test_images.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::CommandRunner;

// True only when the shell's `command -v` finds the FAT tools and both dsktrans and floptool; the
// parameterized test is skipped otherwise.
bool outside_readers_installed() {
  return testing::fat_tools_installed() &&
         std::system("command -v dsktrans >/dev/null 2>&1 && command -v floptool >/dev/null 2>&1") == 0;
}

// Reads the whole file; a file that cannot be opened yields an empty vector, which then fails the
// image comparisons instead of throwing.
std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the bytes are flushed and the file closed at the end of the
// statement.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// Throws away the command's output and returns std::system's raw status, so callers only compare
// it with zero.
int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// kilobytes sizes the FAT image. cylinders, heads and sectors lay that image out for this
// project's writers, so their product times 512 must equal kilobytes × 1024.
struct Size {
  unsigned kilobytes, cylinders, heads, sectors;
};

enum class Maker { dsktrans_teledisk, plain_teledisk, advanced_teledisk, dsktrans_copyqm, written_copyqm };

struct Case {
  Size size;
  Maker maker;
  // floptool 0.251 lays 2.88M TeleDisk tracks and high-density CopyQM tracks
  // out for another data rate and refuses them.
  bool floptool_reads;
};

// Supplies the stem of both the runner's directory and each test's name; written_copyqm leaves the
// switch and reaches the final return.
const char* maker_name(Maker m) {
  switch (m) {
    case Maker::dsktrans_teledisk: return "dsktrans_td0";
    case Maker::plain_teledisk: return "plain_td0";
    case Maker::advanced_teledisk: return "advanced_td0";
    case Maker::dsktrans_copyqm: return "dsktrans_cqm";
    case Maker::written_copyqm: break;
  }
  return "written_cqm";
}

class TrackFileReading : public ::testing::TestWithParam<Case> {};

// Builds a FAT image and turns it into a track file. The project's reader, dsktrans and, where it
// copes, floptool must each give back the exact source image, and pack followed by extract must do
// the same.
TEST_P(TrackFileReading, ReadAlikeEverywhereAndPackBack) {
  if (!outside_readers_installed()) GTEST_SKIP() << "mkfs.fat, mtools, dsktrans or floptool missing";
  const Case c = GetParam();
  CommandRunner runner(std::string("track_file_") + maker_name(c.maker) + std::to_string(c.size.kilobytes));
  const fs::path dir = runner.dir();
  // Files of several kinds and sizes, so that sectors are neither all
  // filler nor all alike.
  std::vector<uint8_t> noise(30000);
  // The bytes are deterministic, so a failing case fails the same way on every run.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  write_file(dir / "noise.bin", noise);
  std::ofstream(dir / "text.txt") << std::string(5000, 'x') << "and some text\n";
  const std::vector<uint8_t> image = testing::make_fat_image(
      dir, "source.img", c.size.kilobytes, "-n DISK", "mcopy -i IMG noise.bin text.txt ::/");
  ASSERT_FALSE(image.empty());

  const bool copyqm = c.maker == Maker::dsktrans_copyqm || c.maker == Maker::written_copyqm;
  // The extension matters: disk_file_kind_of below receives this name together with the bytes.
  const std::string file = copyqm ? "disk.cqm" : "disk.td0";
  switch (c.maker) {
    case Maker::dsktrans_teledisk:
    case Maker::dsktrans_copyqm:
      ASSERT_EQ(run_quietly("cd '" + dir.string() + "' && dsktrans -itype raw -otype " + (copyqm ? "copyqm" : "tele") +
                            " source.img " + file),
                0);
      break;
    case Maker::plain_teledisk:
    case Maker::advanced_teledisk: {
      const auto plain = testing::write_plain_teledisk(
          testing::teledisk_of_image(image, c.size.cylinders, c.size.heads, c.size.sectors));
      write_file(dir / file, c.maker == Maker::plain_teledisk ? plain : testing::advanced_teledisk(plain));
      break;
    }
    case Maker::written_copyqm:
      write_file(dir / file, testing::copyqm_of_image(image, c.size.cylinders, c.size.heads, c.size.sectors));
      break;
  }
  const std::vector<uint8_t> bytes = read_file(dir / file);
  // The first byte tells the kinds apart: 'T' for a plain TeleDisk file, 't' for one with advanced
  // compression, 'C' for CopyQM.
  ASSERT_EQ(bytes[0], c.maker == Maker::advanced_teledisk ? 't' : copyqm ? 'C' : 'T');

  auto own = disk_image_of_file(disk_file_kind_of(bytes, file, DiskCommand::pack), bytes);
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_TRUE(own->bytes == image) << "read here";

  // dsktrans turns the track file back into a raw image, so that its reading can be compared byte
  // for byte.
  ASSERT_EQ(run_quietly("cd '" + dir.string() + "' && dsktrans -itype " + (copyqm ? "copyqm" : "tele") +
                        " -otype raw " + file + " by_dsktrans.img"),
            0);
  EXPECT_TRUE(read_file(dir / "by_dsktrans.img") == image) << "read by dsktrans";
  // Cases marked false skip only floptool; dsktrans and the round trip still run for them.
  if (c.floptool_reads) {
    ASSERT_EQ(run_quietly("cd '" + dir.string() + "' && floptool flopconvert " + (copyqm ? "cqm" : "td0") + " pc " +
                          file + " by_floptool.img"),
              0);
    EXPECT_TRUE(read_file(dir / "by_floptool.img") == image) << "read by floptool";
  }

  // The packed program must carry the whole disk, because extracting it has to reproduce the
  // source image exactly.
  const auto packed = runner.run("pack " + file + " -o DISK.EXE");
  ASSERT_EQ(packed.status, 0) << packed.err;
  const auto extracted = runner.run("extract DISK.EXE -o back.img");
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(read_file(dir / "back.img") == image) << "packed and extracted";
}

// Each geometry multiplies out to its size: 40 × 2 × 9 × 512 = 368,640 bytes, which is 360K, and
// 80 × 2 × 36 × 512 bytes is 2,880K.
constexpr Size K360{360, 40, 2, 9}, K720{720, 80, 2, 9}, M144{1440, 80, 2, 18}, M288{2880, 80, 2, 36};

// No CopyQM case and no plain TeleDisk case uses 2.88M; each Case below becomes one test.
INSTANTIATE_TEST_SUITE_P(
    SizesAndMakers, TrackFileReading,
    ::testing::Values(Case{K360, Maker::dsktrans_teledisk, true}, Case{K720, Maker::dsktrans_teledisk, true},
                      Case{M144, Maker::dsktrans_teledisk, true}, Case{M288, Maker::dsktrans_teledisk, false},
                      Case{K360, Maker::plain_teledisk, true}, Case{M144, Maker::plain_teledisk, true},
                      Case{K720, Maker::advanced_teledisk, true}, Case{M144, Maker::advanced_teledisk, true},
                      Case{M288, Maker::advanced_teledisk, false}, Case{K360, Maker::dsktrans_copyqm, true},
                      Case{K720, Maker::dsktrans_copyqm, true}, Case{M144, Maker::dsktrans_copyqm, false},
                      Case{K720, Maker::written_copyqm, true}, Case{M144, Maker::written_copyqm, false}),
    [](const auto& info) {
      // Gives names such as plain_td0_1440K, which must be unique among the cases.
      return std::string(maker_name(info.param.maker)) + "_" + std::to_string(info.param.size.kilobytes) + "K";
    });

// An image of 360K whose every sector says where it is.
std::vector<uint8_t> numbered_image() {
  // 720 sectors of 512 bytes.
  std::vector<uint8_t> image(368640);
  // The first two bytes of each sector hold its index, low byte first, and the rest hold the low
  // byte of the offset; sector 300, for example, starts 2Ch, 01h.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 512 < 2 ? i / 512 >> (8 * (i % 512)) : i);
  return image;
}

// Sector ids of an interleaved track starting at 41h are read in their
// recorded order and give the layout the packed program writes.
TEST(TelediskLayout, InterleaveAndSectorBaseReachThePackedHeader) {
  const std::vector<uint8_t> image = numbered_image();
  // Interleave 3 over 9 slots puts logical sectors 0, 1, 2 in slots 0, 3, 6. The next one skips to
  // the free slot 1, and so on, giving the slot order 0,3,6,1,4,7,2,5,8; adding base 40h plus 1
  // gives the ids checked below.
  const auto td = testing::teledisk_of_image(image, 40, 2, 9, 3, 0x40);
  // The same tracks go through both the plain and the advanced writer, so the compressed path must
  // keep the ids as well.
  for (bool advanced : {false, true}) {
    const auto plain = testing::write_plain_teledisk(td);
    const auto file = advanced ? testing::advanced_teledisk(plain) : plain;
    auto tracks = read_teledisk_tracks(file);
    ASSERT_TRUE(tracks.ok()) << tracks.error();
    std::vector<uint8_t> ids;
    for (const ImdSector& s : tracks->tracks[0].sectors) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<uint8_t>{0x41, 0x44, 0x47, 0x42, 0x45, 0x48, 0x43, 0x46, 0x49}));

    CommandRunner runner(advanced ? "td_layout_advanced" : "td_layout_plain");
    runner.write("disk.td0", file);
    const auto packed = runner.run("pack disk.td0 -o DISK.EXE");
    ASSERT_EQ(packed.status, 0) << packed.err;
    const auto info = runner.run("info DISK.EXE");
    // 65 is the first id, 41h, in decimal.
    EXPECT_NE(info.out.find("interleave 3, skew 0, first sector 65"), std::string::npos) << info.out;
    // Told by its first bytes on standard input as well.
    const auto piped = runner.run("pack - -o PIPED.EXE", runner.at("disk.td0").string());
    ASSERT_EQ(piped.status, 0) << piped.err;
    const auto piped_info = runner.run("info PIPED.EXE");
    EXPECT_NE(piped_info.out.find("interleave 3, skew 0, first sector 65"), std::string::npos) << piped_info.out;
    // Even with the interleaved layout, the extracted image must come back in logical order.
    EXPECT_EQ(runner.run("extract DISK.EXE -o back.img").status, 0);
    EXPECT_EQ(runner.read("back.img"), std::string(image.begin(), image.end()));
  }
}

// The comment block's date and lines come into the model.
TEST(TelediskComment, GivesDateAndLines) {
  // The default interleave 1 and base 0 give ids 1 to 9 in order.
  auto td = testing::teledisk_of_image(numbered_image(), 40, 2, 9);
  td.comment = "first line\nsecond";
  auto tracks = read_teledisk_tracks(testing::write_plain_teledisk(td));
  ASSERT_TRUE(tracks.ok()) << tracks.error();
  EXPECT_EQ(tracks->comment, "first line\nsecond");
  ASSERT_TRUE(tracks->stamp.has_value());
  // The writer stores the fixed stamp bytes 99, 5, 17, 12, 30, 0, and the test expects them back
  // as year 1999 and month 6.
  EXPECT_EQ(*tracks->stamp, (ImdStamp{1999, 6, 17, 12, 30, 0}));
}

// Sector flags and a track's FM mark reach the checks, which name the track.
TEST(TelediskFlags, ReachTheChecks) {
  struct FlagCase {
    std::function<void(testing::TdTrack&)> change;
    const char* error;
  };
  // Each case changes the third track, which with two heads is cylinder 1 head 0. The flag cases
  // also change its third sector, which at interleave 1 has id 3; the expected text names both.
  const FlagCase cases[] = {
      {[](testing::TdTrack& t) { t.sectors[2].flags = TELEDISK_DATA_ERROR; },
       "cylinder 1 head 0: sector 3 was read with a data error"},
      {[](testing::TdTrack& t) { t.sectors[2].flags = TELEDISK_DELETED; },
       "cylinder 1 head 0: sector 3 has a deleted-data mark"},
      {[](testing::TdTrack& t) { t.sectors[2].flags = TELEDISK_NO_DATA; },
       "cylinder 1 head 0: sector 3 holds no data"},
      {[](testing::TdTrack& t) { t.fm = true; }, "cylinder 1 head 0 is recorded in FM"},
  };
  for (const FlagCase& f : cases) {
    auto td = testing::teledisk_of_image(numbered_image(), 40, 2, 9);
    f.change(td.tracks[2]);
    // The kind is given outright, so neither the name nor the signature takes part in choosing it.
    auto image = disk_image_of_file(disk_file_kind(DiskFileType::teledisk), testing::write_plain_teledisk(td));
    ASSERT_FALSE(image.ok()) << f.error;
    EXPECT_NE(image.error().find(f.error), std::string::npos) << image.error();
  }
}

}  // namespace
}  // namespace sfx
