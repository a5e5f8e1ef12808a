/*
 * Tests the sector order, the per-track layouts, and drive preparation, restoration and locking
 * against a fake DOS that records each IOCTL request and its block. DriveFixture gives drive A an
 * image of two heads, 80 cylinders and 18 sectors of 512 bytes with interleave 1. Each test
 * changes only what it checks.
 */
#include "diskette/drive_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/bytes.h"
#include "diskette/sector_layout.h"
#include "diskette/device_params.h"
#include "testing/fake_dos.h"

namespace sfx {
namespace {

// A target drive A: on a fake DOS, and an image of 80 cylinders of 18 sectors.
struct DriveFixture {
  FakeDos dos;
  TargetDrive drive{};
  ImageHeader header{};
  DriveFixture() {
    drive.number = 1;
    header.heads = 2;
    header.format_cylinders = 80;
    header.sectors_per_track = 18;
    header.track_bytes = 18 * 512;
    header.interleave = 1;
  }
  // Writes the count into working_params with 512-byte sectors, where build_order and
  // set_track_layout read it.
  void sectors_per_track(uint16_t n) {
    store_le16(drive.working_params + DP_BPB + BPB_SECTORS_PER_TRACK, n);
    store_le16(drive.working_params + DP_BPB + BPB_BYTES_PER_SECTOR, 512);
  }
  // Builds the order as prepare_drive does, from the sectors per track in working_params.
  void build_order() {
    const auto n = static_cast<uint8_t>(load_le16(drive.working_params + DP_BPB + BPB_SECTORS_PER_TRACK));
    build_sector_order(drive.sector_order, n, header.sector_base, header.interleave);
  }
  std::vector<int> order(uint16_t n) const { return std::vector<int>(drive.sector_order, drive.sector_order + n); }
};

// Reads the layout count and the low byte of each sector id word, and checks that every size word
// is 512.
std::vector<int> layout_of(const RecordedIoctl& request) {
  std::vector<int> ids;
  const uint16_t count = load_le16(request.block.data() + DP_LAYOUT_COUNT);
  for (uint16_t i = 0; i < count; ++i) {
    ids.push_back(request.block[DP_LAYOUT + i * LAYOUT_ENTRY_BYTES]);
    EXPECT_EQ(load_le16(request.block.data() + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES + 2), 512);
  }
  return ids;
}

std::vector<int> ascending(int first, int count) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

// Interleave 2 on 9 sectors: ids 1 to 5 go to slots 0, 2, 4, 6 and 8. Slot 10 then wraps to 1 for
// id 6, and ids 7, 8 and 9 fill slots 3, 5 and 7.
TEST(BuildSectorOrder, FollowsTheInterleave) {
  struct Case {
    uint8_t n, interleave, base;
    std::vector<int> ids;
  } cases[] = {
      {9, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {9, 2, 0, {1, 6, 2, 7, 3, 8, 4, 9, 5}},
      {9, 3, 0, {1, 4, 7, 2, 5, 8, 3, 6, 9}},
      {18, 3, 0, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12, 18}},
      {9, 0, 0, ascending(1, 9)},
      {9, 9, 0, ascending(1, 9)},
      {9, 10, 0, ascending(1, 9)},
      {9, 1, 0x40, ascending(0x41, 9)},
      {36, 1, 0, ascending(1, 36)},
      {9, 1, 246, ascending(247, 9)},  // the highest base: the last id placed is FFh itself
  };
  // Interleaves 0, 9 and 10 all give ascending ids. With 0 and 9 the next slot lands on a taken
  // one and moves on by one; with 10 it lands right after the last, so each id takes the next
  // slot.
  for (const Case& c : cases) {
    DriveFixture s;
    s.sectors_per_track(c.n);
    s.header.interleave = c.interleave;
    s.header.sector_base = c.base;
    s.build_order();
    EXPECT_EQ(s.order(c.n), c.ids) << "n " << int(c.n) << " interleave " << int(c.interleave);
  }
}

// Skew 2 at cylinder 1: (9 - 2) x 1 = 7, so the track starts at order[7] = 8. Skew -2 at cylinder
// 1, head 1 of two heads: track 3, 7 x 3 = 21, and 21 mod 9 = 3, so the track starts at id 4.
TEST(SetTrackLayout, TurnsTheOrderByTheSkew) {
  struct Case {
    int8_t skew;
    uint8_t heads, cylinder, head;
    std::vector<int> layout;
  } cases[] = {
      {2, 2, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {2, 2, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {2, 2, 1, 0, {8, 9, 1, 2, 3, 4, 5, 6, 7}},
      {2, 2, 1, 1, {8, 9, 1, 2, 3, 4, 5, 6, 7}},
      {2, 2, 2, 0, {6, 7, 8, 9, 1, 2, 3, 4, 5}},
      {2, 2, 2, 1, {6, 7, 8, 9, 1, 2, 3, 4, 5}},
      {-2, 2, 0, 1, {8, 9, 1, 2, 3, 4, 5, 6, 7}},
      {-2, 2, 1, 0, {6, 7, 8, 9, 1, 2, 3, 4, 5}},
      {-2, 2, 1, 1, {4, 5, 6, 7, 8, 9, 1, 2, 3}},
      {-2, 1, 1, 0, {8, 9, 1, 2, 3, 4, 5, 6, 7}},  // one head: turns per cylinder, as a positive skew
      {9, 2, 5, 1, ascending(1, 9)},               // skew n and -n: start 0 on every track
      {-9, 2, 5, 1, ascending(1, 9)},
      {0, 2, 7, 1, ascending(1, 9)},
  };
  // Skew 9 or -9 makes n - turn equal to 0, so every track starts at slot 0.
  for (const Case& c : cases) {
    DriveFixture s;
    s.sectors_per_track(9);
    s.header.skew = c.skew;
    s.header.heads = c.heads;
    s.build_order();
    set_track_layout(s.dos, s.drive, s.header, c.cylinder, c.head);
    ASSERT_EQ(s.dos.ioctls.size(), 1u);
    EXPECT_EQ(s.dos.ioctls[0].minor, IOCTL_SET_DEVICE_PARAMS);
    // 5 is SF_MEDIUM_BPB | SF_SAME_SIZE.
    EXPECT_EQ(s.dos.ioctls[0].block[DP_SPECIAL], 5);
    EXPECT_EQ(layout_of(s.dos.ioctls[0]), c.layout)
        << "skew " << int(c.skew) << " cylinder " << int(c.cylinder) << " head " << int(c.head);
  }
}

// The expected cylinders, sectors and media byte are those of the format the tables choose for
// each drive and density.
TEST(PrepareDrive, InstallsTheFormatChosenForTheDriveAndDensity) {
  struct Case {
    FakeDrive drive;
    uint8_t density;
    uint16_t cylinders, sectors;
    uint8_t media;
  } cases[] = {
      {{DEVICE_1200K, 80, 15}, 0, 40, 9, 0xFD},   // density 0 on a 1.2M drive: 360K
      {{DEVICE_OTHER, 80, 18}, 1, 80, 18, 0xF0},  // a 1.2M image's alternate 1.44M drive: 1.44M
      {{DEVICE_2880K, 80, 36}, 2, 80, 36, 0xF0},
      {{DEVICE_720K, 80, 9}, 0, 80, 9, 0xF9},
  };
  for (const Case& c : cases) {
    DriveFixture s;
    // Entry 1 is drive A, the fixture's drive.
    s.dos.drives[1] = c.drive;
    s.header.density = c.density;
    s.header.format_cylinders = static_cast<uint8_t>(c.cylinders);
    s.header.sectors_per_track = static_cast<uint8_t>(c.sectors);
    ASSERT_EQ(prepare_drive(s.dos, s.drive, s.header), Fault::none);
    const uint8_t* p = s.drive.working_params;
    EXPECT_EQ(load_le16(p + DP_CYLINDERS), c.cylinders);
    EXPECT_EQ(load_le16(p + DP_BPB + BPB_SECTORS_PER_TRACK), c.sectors);
    EXPECT_EQ((p + DP_BPB)[BPB_MEDIA], c.media);
    EXPECT_EQ(p[DP_DEVICE_TYPE], c.drive.device_type);
    // Interleave 1 and sector base 0 give ids 1 to n.
    EXPECT_EQ(s.order(c.sectors), ascending(1, c.sectors));
    // The drive's own parameters, kept for afterwards, with its standard layout.
    EXPECT_EQ(load_le16(s.drive.saved_params + DP_CYLINDERS), c.drive.cylinders);
    // The saved layout count is the drive's own sectors per track, from the standard layout put
    // into the saved copy.
    EXPECT_EQ(load_le16(s.drive.saved_params + DP_LAYOUT_COUNT), c.drive.sectors_per_track);
  }
}

// 0x031E is below 0x0400, so no access-flag request goes out; the layout request follows on every
// version.
TEST(PrepareDrive, SendsTheFirstLayoutOnEveryVersionButTheAccessFlagFromDos4) {
  struct Case {
    uint16_t version;
    std::vector<uint8_t> minors;
  } cases[] = {
      {0x031E, {IOCTL_GET_DEVICE_PARAMS, IOCTL_SET_DEVICE_PARAMS}},
      {0x0400, {IOCTL_GET_DEVICE_PARAMS, IOCTL_SET_ACCESS_FLAG, IOCTL_SET_DEVICE_PARAMS}},
      {0x0616, {IOCTL_GET_DEVICE_PARAMS, IOCTL_SET_ACCESS_FLAG, IOCTL_SET_DEVICE_PARAMS}},
  };
  for (const Case& c : cases) {
    DriveFixture s;
    s.dos.dos_version = c.version;
    s.dos.drives[1] = {DEVICE_OTHER, 80, 18};
    s.header.density = 1;
    prepare_drive(s.dos, s.drive, s.header);
    EXPECT_EQ(s.dos.minors(), c.minors) << std::hex << c.version;
    EXPECT_EQ(s.dos.ioctls.back().block[DP_SPECIAL], 5);
    // prepare_drive resets the disk system once.
    EXPECT_EQ(s.dos.disk_resets, 1);
  }
}

// No drive is set up at A, so its type gives no format. restore_drive still resets the disk system
// but sends no parameters, which leaves two resets and one request.
TEST(PrepareDrive, RefusesADriveThatNoLongerReportsItsTypeAndRestoreThenSendsNothing) {
  DriveFixture s;
  s.header.density = 1;
  EXPECT_EQ(prepare_drive(s.dos, s.drive, s.header), Fault::no_format);
  restore_drive(s.dos, s.drive);
  EXPECT_EQ(s.dos.minors(), std::vector<uint8_t>{IOCTL_GET_DEVICE_PARAMS});
  EXPECT_EQ(s.dos.disk_resets, 2);
}

TEST(RestoreDrive, SendsTheSavedParametersBackAsTheDefault) {
  DriveFixture s;
  s.dos.drives[1] = {DEVICE_1200K, 80, 15};
  s.header.density = 0;
  s.header.format_cylinders = 40;
  s.header.sectors_per_track = 9;
  prepare_drive(s.dos, s.drive, s.header);
  restore_drive(s.dos, s.drive);
  const RecordedIoctl& sent = s.dos.ioctls.back();
  EXPECT_EQ(sent.minor, IOCTL_SET_DEVICE_PARAMS);
  // 4 is SF_SAME_SIZE alone: the BPB is the drive's default again.
  EXPECT_EQ(sent.block[DP_SPECIAL], 4);
  // 80 cylinders and 15 sectors are the drive's own, not the 40 and 9 of the 360K format.
  EXPECT_EQ(load_le16(sent.block.data() + DP_CYLINDERS), 80);
  EXPECT_EQ(load_le16(sent.block.data() + DP_BPB + BPB_SECTORS_PER_TRACK), 15);
  EXPECT_EQ(layout_of(sent), ascending(1, 15));
}

// Without lock support the first lock fails, so neither the second lock nor the second unlock is
// sent.
TEST(VolumeLocks, SecondRequestOnlyAfterTheFirstSucceeds) {
  for (bool supported : {false, true}) {
    DriveFixture s;
    s.dos.locks_supported = supported;
    s.drive.number = drive_number_of('B');
    EXPECT_EQ(lock_volume(s.dos, s.drive), supported ? Fault::none : Fault::drive_refused);
    EXPECT_EQ(unlock_volume(s.dos, s.drive), supported ? Fault::none : Fault::drive_refused);
    std::vector<uint8_t> expected = supported ? std::vector<uint8_t>{IOCTL_LOCK_VOLUME, IOCTL_LOCK_VOLUME,
                                                                     IOCTL_UNLOCK_VOLUME, IOCTL_UNLOCK_VOLUME}
                                              : std::vector<uint8_t>{IOCTL_LOCK_VOLUME, IOCTL_UNLOCK_VOLUME};
    EXPECT_EQ(s.dos.minors(), expected);
    // drive_number_of('B') is 2.
    EXPECT_EQ(s.dos.ioctls[0].drive, 2);
    EXPECT_EQ(s.dos.ioctls[0].permissions, 0);
    if (supported) {
      // The second lock asks for permissions 4, for formatting.
      EXPECT_EQ(s.dos.ioctls[1].permissions, 4);
    }
  }
}

}  // namespace
}  // namespace sfx
