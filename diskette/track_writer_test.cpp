/*
 * Checks, against FakeDos, that a track's first sector follows the format's geometry and that a
 * track is formatted before its sectors are written. It also checks that a layout is sent only for
 * a skewed image and that a failed format writes nothing.
 */
#include "diskette/track_writer.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/bytes.h"
#include "diskette/write_formats.h"
#include "testing/fake_dos.h"

namespace sfx {
namespace {

// Drive B: with the working parameters of `format`.
struct Writer {
  FakeDos dos;
  TargetDrive drive{};
  ImageHeader header{};
  explicit Writer(uint8_t format) {
    drive.number = 2;
    dos.drives[2] = {DEVICE_OTHER, 80, 18};
    // Only the BPB part of the working parameters is filled in, and it is all that
    // first_logical_sector reads.
    copy_bytes(drive.working_params + DP_BPB, format_params[format].bpb, FORMAT_BPB_BYTES);
    header.sectors_per_track = format_sectors_per_track(format_params[format]);
    header.heads = 2;
  }
};

TEST(FirstLogicalSector, CountsInTheFormatsGeometry) {
  struct Case {
    uint8_t format, cylinder, head;
    uint16_t sector;
  } cases[] = {{FORMAT_1440K, 1, 1, 54}, {FORMAT_360K, 39, 0, 702}, {FORMAT_2880K, 79, 1, 5724}, {FORMAT_720K, 0, 0, 0}};
  for (const Case& c : cases) {
    Writer w(c.format);
    EXPECT_EQ(first_logical_sector(w.drive.working_params, c.cylinder, c.head), c.sector);
  }
}

TEST(FormatAndWriteTrack, FormatsThenWritesTheHeadersSectors) {
  Writer w(FORMAT_1440K);
  // The write count follows the header (15), while the start sector 54 still comes from the
  // drive's 18-sector geometry.
  w.header.sectors_per_track = 15;  // a 1.2M image on a 1.44M drive
  const uint8_t data[15 * 512] = {};
  EXPECT_EQ(format_and_write_track(w.dos, w.drive, w.header, 1, 1, data), Fault::none);
  ASSERT_EQ(w.dos.minors(), std::vector<uint8_t>{IOCTL_FORMAT_TRACK});  // no skew: no layout sent
  const auto& block = w.dos.ioctls[0].block;
  EXPECT_EQ(w.dos.ioctls[0].drive, 2);
  EXPECT_EQ(block[FT_SPECIAL], 0);
  EXPECT_EQ(load_le16(block.data() + FT_HEAD), 1);
  EXPECT_EQ(load_le16(block.data() + FT_CYLINDER), 1);
  ASSERT_EQ(w.dos.writes.size(), 1u);
  EXPECT_EQ(w.dos.writes[0].drive, 1);  // B: for the absolute write
  EXPECT_EQ(w.dos.writes[0].first_sector, 54);
  EXPECT_EQ(w.dos.writes[0].count, 15);
}

TEST(FormatAndWriteTrack, OnlyFormatsWithoutData) {
  Writer w(FORMAT_1440K);
  EXPECT_EQ(format_and_write_track(w.dos, w.drive, w.header, 79, 0, nullptr), Fault::none);
  EXPECT_TRUE(w.dos.writes.empty());
}

TEST(FormatAndWriteTrack, SendsEachTracksLayoutWhenSkewed) {
  Writer w(FORMAT_360K);
  w.header.skew = 2;
  w.header.interleave = 1;
  EXPECT_EQ(format_and_write_track(w.dos, w.drive, w.header, 3, 0, nullptr), Fault::none);
  EXPECT_EQ(w.dos.minors(), (std::vector<uint8_t>{IOCTL_SET_DEVICE_PARAMS, IOCTL_FORMAT_TRACK}));
}

TEST(FormatAndWriteTrack, AFailedFormatWritesNothing) {
  Writer w(FORMAT_1440K);
  // With no drive left in the fake, the format request fails, and the function must return before
  // the absolute write.
  w.dos.drives.clear();
  const uint8_t data[18 * 512] = {};
  EXPECT_EQ(format_and_write_track(w.dos, w.drive, w.header, 0, 0, data), Fault::drive_refused);
  EXPECT_TRUE(w.dos.writes.empty());
}

}  // namespace
}  // namespace sfx
