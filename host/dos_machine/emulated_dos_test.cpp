/*
 * Tests EmulatedDos through a Machine that feeds keys from a ScriptedKeys and collects output in a
 * string stream. The helpers build Set Device Params and Format Track blocks for drive A: and
 * lists of consecutive sector ids. The tests cover format limits and layouts, Absolute Disk
 * Write's sector mapping, the version gates of the IOCTLs, Get Device Parameters, file access and
 * the environment on C:, scripted keys and Display String.
 */
#include "host/dos_machine/emulated_dos.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/bytes.h"
#include "diskette/write_formats.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

struct Machine {
  // screen is declared before dos so that it exists when dos is constructed holding a reference to
  // it.
  std::ostringstream screen;
  EmulatedDos dos;
  explicit Machine(MachineConfig config, std::string keys = "")
      : dos(std::move(config), std::make_unique<ScriptedKeys>(std::move(keys)), screen) {}
};

MachineConfig with_drive_a(const char* kind, uint16_t version = 0x0616) {
  MachineConfig config;
  config.version = version;
  config.drives['A'] = *drive_spec_named(kind);
  // These tests never open the program file, so the path only has to give the DOS name
  // C:\DISK.EXE.
  config.program = "/nonexistent/DISK.EXE";
  return config;
}

// Installs a format on drive A: as the medium's, with a layout of `ids`.
DosResult install(EmulatedDos& dos, uint8_t format, const std::vector<uint8_t>& ids) {
  // Each layout entry gives the id and a 512-byte size, and the special byte makes this the
  // medium's BPB and layout. The callers ignore the result.
  uint8_t block[DEVICE_PARAMS_BYTES] = {};
  copy_bytes(block + DP_BPB, format_params[format].bpb, FORMAT_BPB_BYTES);
  store_le16(block + DP_CYLINDERS, format_params[format].cylinders);
  store_le16(block + DP_LAYOUT_COUNT, static_cast<uint16_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    block[DP_LAYOUT + i * LAYOUT_ENTRY_BYTES] = ids[i];
    store_le16(block + DP_LAYOUT + i * LAYOUT_ENTRY_BYTES + 2, 512);
  }
  block[DP_SPECIAL] = SF_MEDIUM_BPB | SF_SAME_SIZE;
  return dos.ioctl(1, IOCTL_CATEGORY_DISK, IOCTL_SET_DEVICE_PARAMS, block);
}

DosResult format(EmulatedDos& dos, uint16_t cylinder, uint16_t head) {
  // With the special byte left 0, this is a real format and not a status call.
  uint8_t block[FORMAT_BLOCK_BYTES] = {};
  store_le16(block + FT_HEAD, head);
  store_le16(block + FT_CYLINDER, cylinder);
  return dos.ioctl(1, IOCTL_CATEGORY_DISK, IOCTL_FORMAT_TRACK, block);
}

std::vector<uint8_t> ids(uint8_t first, uint8_t count) {
  std::vector<uint8_t> list;
  for (uint8_t i = 0; i < count; ++i) list.push_back(static_cast<uint8_t>(first + i));
  return list;
}

TEST(EmulatedDos, FormatTrackRefusesWhatTheDriveCannotHold) {
  Machine a(with_drive_a("1.44M"));
  // A 36-sector layout exceeds what a 1.44M drive holds. After the 1440K install, cylinder 79 head
  // 1 is the last track that fits, and cylinder 80 and head 2 do not.
  install(a.dos, FORMAT_2880K, ids(1, 36));
  EXPECT_TRUE(format(a.dos, 0, 0).failed);  // 36 sectors on a 1.44M drive
  install(a.dos, FORMAT_1440K, ids(1, 18));
  EXPECT_FALSE(format(a.dos, 79, 1).failed);
  EXPECT_TRUE(format(a.dos, 80, 0).failed);
  EXPECT_TRUE(format(a.dos, 0, 2).failed);

  Machine b(with_drive_a("360K"));
  // The 720K BPB has two heads, so head 1 passes. Its 80 cylinders do not fit the 40 of a 360K
  // drive.
  install(b.dos, FORMAT_720K, ids(1, 9));
  EXPECT_FALSE(format(b.dos, 39, 1).failed);
  EXPECT_TRUE(format(b.dos, 40, 0).failed);  // 80 cylinders on a 360K drive
}

TEST(EmulatedDos, FormatsWithTheLayoutInForceOrTheDefaultGeometry) {
  Machine m(with_drive_a("1.2M"));
  // With nothing installed, the 1.2M drive's default BPB gives ids 1 to 15.
  EXPECT_FALSE(format(m.dos, 0, 0).failed);  // nothing installed: the drive's own 15 sectors
  install(m.dos, FORMAT_360K, {1, 6, 2, 7, 3, 8, 4, 9, 5});
  EXPECT_FALSE(format(m.dos, 1, 0).failed);
  const auto ids_of = [&](uint8_t cylinder) {
    std::vector<uint8_t> list;
    for (const Sector& s : m.dos.diskette_in('A')->tracks().at({cylinder, 0}).sectors) list.push_back(s.id);
    return list;
  };
  // Only cylinders 0 and 1, head 0, were formatted, each with the layout in force at the time.
  EXPECT_EQ(m.dos.diskette_in('A')->tracks().size(), 2u);
  EXPECT_EQ(ids_of(0), ids(1, 15));
  EXPECT_EQ(ids_of(1), (std::vector<uint8_t>{1, 6, 2, 7, 3, 8, 4, 9, 5}));
}

TEST(EmulatedDos, AbsoluteWriteMapsLogicalSectorsThroughTheMediumGeometry) {
  Machine m(with_drive_a("1.44M"));
  // Ids 41h to 52h, so logical sectors map to 41h plus the sector within the track.
  install(m.dos, FORMAT_1440K, ids(0x41, 18));  // a sector base of 40h
  ASSERT_FALSE(format(m.dos, 1, 1).failed);
  std::vector<uint8_t> data(2 * 512, 0xAB);
  EXPECT_FALSE(m.dos.absolute_write(0, 54, 2, data.data()).failed);  // cylinder 1, head 1, ids 41h and 42h
  // 53 / 18 is track 2, cylinder 1 head 0, which was never formatted.
  EXPECT_TRUE(m.dos.absolute_write(0, 53, 1, data.data()).failed);   // cylinder 1, head 0: not formatted
  // Sector 71 is id 52h on track 3, but 72 starts track 4, cylinder 2.
  EXPECT_TRUE(m.dos.absolute_write(0, 71, 2, data.data()).failed);   // runs into cylinder 2
  std::vector<FinishedDiskette> done;
  m.dos.on_diskette_done = [&](const FinishedDiskette& d) { done.push_back(d); };
  m.dos.eject_all();
  ASSERT_EQ(done.size(), 1u);
  // The test reads the image as 18-sector tracks in cylinder then head order, so cylinder 1 head 1
  // starts at track 3.
  const std::vector<uint8_t> raw = done[0].diskette.raw_image(2, 2, 18);
  const size_t track = 18 * 512;
  EXPECT_EQ(raw[0], UNFORMATTED_FILLER);             // cylinder 0 was never formatted
  EXPECT_EQ(raw[3 * track], 0xAB);                   // cylinder 1 head 1, first two sectors
  EXPECT_EQ(raw[3 * track + 1023], 0xAB);
  EXPECT_EQ(raw[3 * track + 1024], FORMAT_FILLER);   // formatted, never written
}

TEST(EmulatedDos, LocksFromVersion7AndAccessFlagFromVersion4) {
  // Set Access Flag needs version 4.00 (0x0400) and volume locks 7.00 (0x0700). Versions below
  // each must answer invalid function.
  for (uint16_t version : {0x031E, 0x0400, 0x0616, 0x070A}) {
    Machine m(with_drive_a("1.44M", version));
    uint8_t access[2] = {0, 1};
    EXPECT_EQ(m.dos.ioctl(1, IOCTL_CATEGORY_DISK, IOCTL_SET_ACCESS_FLAG, access).failed, version < 0x0400);
    EXPECT_EQ(m.dos.ioctl_lock(1, IOCTL_CATEGORY_DISK, IOCTL_LOCK_VOLUME, 0, 0).failed, version < 0x0700);
    EXPECT_EQ(m.dos.ioctl_lock(1, IOCTL_CATEGORY_DISK, IOCTL_UNLOCK_VOLUME, 0, 0).failed, version < 0x0700);
  }
  Machine win(with_drive_a("1.44M", 0x070A));
  EXPECT_TRUE(format(win.dos, 0, 0).failed);  // formatting needs the lock there
  win.dos.ioctl_lock(1, IOCTL_CATEGORY_DISK, IOCTL_LOCK_VOLUME, 0, 0);
  EXPECT_FALSE(format(win.dos, 0, 0).failed);
  // One lock allows exactly one unlock, and a second unlock finds the count at 0.
  EXPECT_TRUE(win.dos.ioctl_lock(1, IOCTL_CATEGORY_DISK, IOCTL_UNLOCK_VOLUME, 0, 0).failed == false);
  EXPECT_TRUE(win.dos.ioctl_lock(1, IOCTL_CATEGORY_DISK, IOCTL_UNLOCK_VOLUME, 0, 0).failed);  // nothing left
}

TEST(EmulatedDos, GetDeviceParametersGivesTheDefaultOrTheMediumBpb) {
  Machine m(with_drive_a("1.2M"));
  // Only the medium BPB is set, so a get without SF_MEDIUM_BPB still gives the drive's default of
  // 15 sectors.
  install(m.dos, FORMAT_360K, ids(1, 9));
  uint8_t block[DEVICE_PARAMS_BYTES] = {};
  ASSERT_FALSE(m.dos.ioctl(1, IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block).failed);
  EXPECT_EQ(block[DP_DEVICE_TYPE], DEVICE_1200K);
  EXPECT_EQ(load_le16(block + DP_BPB + BPB_SECTORS_PER_TRACK), 15);
  block[DP_SPECIAL] = SF_MEDIUM_BPB;
  m.dos.ioctl(1, IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block);
  EXPECT_EQ(load_le16(block + DP_BPB + BPB_SECTORS_PER_TRACK), 9);
  EXPECT_EQ(load_le16(block + DP_CYLINDERS), 40);
  // B: is not configured. C: exists as the default fixed disk. Drive 6 lies beyond the 5 logical
  // drives.
  EXPECT_TRUE(m.dos.ioctl(2, IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block).failed);  // no B:
  EXPECT_FALSE(m.dos.ioctl(3, IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block).failed);  // C:, fixed
  EXPECT_EQ(block[DP_DEVICE_TYPE], DEVICE_FIXED);
  EXPECT_TRUE(m.dos.ioctl(6, IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block).failed);  // beyond E:
  // Version 3.00 is below 3.20, so even Get Device Parameters is an invalid function.
  MachineConfig old = with_drive_a("1.2M", 0x0300);
  Machine before_ioctl(old);
  EXPECT_TRUE(before_ioctl.dos.ioctl(1, IOCTL_CATEGORY_DISK, IOCTL_GET_DEVICE_PARAMS, block).failed);
}

TEST(EmulatedDos, ProgramFileOnDriveCAndItsPathInTheEnvironment) {
  const fs::path dir = fs::path(::testing::TempDir()) / "sfx_emulated_files";
  fs::create_directories(dir);
  { std::ofstream(dir / "Disk.exe") << "MZ12345"; }
  MachineConfig config;
  config.program = dir / "Disk.exe";
  Machine m(config);
  // The strings, the empty one that ends them, a count, then the path.
  std::string env;
  for (uint16_t i = 0; i < 64; ++i) env += static_cast<char>(m.dos.environment_byte(i));
  // The first NUL pair is the NUL ending the PATH string plus the one ending the list. Skipping
  // those two bytes and the count word's two bytes lands on the path at end + 4.
  const size_t end = env.find(std::string("\0\0", 2));
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(std::string(env.c_str() + end + 4), "C:\\DISK.EXE");
  EXPECT_EQ(m.dos.default_drive(), 2);

  // Lower-case letters still match the host name "Disk.exe".
  const DosResult opened = m.dos.open("c:\\disk.EXE", OPEN_READ_DENY_NONE);
  ASSERT_FALSE(opened.failed);
  uint8_t bytes[16];
  // The file holds 7 bytes, so a 16-byte read gives 7.
  EXPECT_EQ(m.dos.read(opened.value, bytes, 16).value, 7);
  EXPECT_EQ(m.dos.seek(opened.value, SEEK_FROM_START, 100).position, 100u);  // beyond the end is allowed
  EXPECT_EQ(m.dos.read(opened.value, bytes, 16).value, 0);
  EXPECT_TRUE(m.dos.open("A:\\DISK.EXE", OPEN_READ_DENY_NONE).failed);
  EXPECT_TRUE(m.dos.open("C:\\OTHER.EXE", OPEN_READ_DENY_NONE).failed);
  // Access mode 1, writing, is refused.
  EXPECT_TRUE(m.dos.open("C:\\DISK.EXE", 0x41).failed);  // no writing
  EXPECT_TRUE(m.dos.read(99, bytes, 1).failed);
  fs::remove_all(dir);
}

TEST(EmulatedDos, ScriptedKeysAndEndOfInput) {
  // The script "a", a line feed and Esc gives the keys 'a', 13 and 27.
  Machine m(MachineConfig{}, std::string("a\n\x1b", 3));
  EXPECT_EQ(m.dos.read_key(true), 'a');  // flushing redirected input drops nothing
  EXPECT_EQ(m.dos.read_key(false), 13);  // a line feed is Enter
  EXPECT_EQ(m.dos.read_key(true), 27);
  EXPECT_THROW(m.dos.read_key(true), InputExhausted);
  // Drive 2 (C:) is selected, and the call returns the 5 logical drives.
  EXPECT_EQ(m.dos.select_drive(2), 5);
}

TEST(EmulatedDos, DisplayStringStopsAtTheDollarSign) {
  Machine m(MachineConfig{});
  m.dos.display_string("Hello$World");
  EXPECT_EQ(m.screen.str(), "Hello");
  // End Program leaves the run by throwing, not by returning.
  EXPECT_THROW(m.dos.end_program(3), ProgramEnded);
}

}  // namespace
}  // namespace sfx
