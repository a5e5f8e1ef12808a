/*
 * Tests drive detection against a fake DOS whose drives are set per letter and which records each
 * IOCTL request. It covers the device type mapping and cylinder limit, the letters scan_drives
 * examines, and the order in which find_drive tries exact and alternate types.
 */
#include "diskette/drive_discovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diskette/device_params.h"
#include "testing/fake_dos.h"

namespace sfx {
namespace {

struct Machine {
  FakeDos dos;
  // Letter minus '@' is the drive number, so 'A' fills entry 1.
  void drive(char letter, FakeDrive d) { dos.drives[static_cast<uint8_t>(letter - '@')] = d; }
};

// The fields are device type, cylinders and sectors per track.
const FakeDrive D360{DEVICE_360K, 40, 9};
const FakeDrive D1200{DEVICE_1200K, 80, 15};
const FakeDrive D720{DEVICE_720K, 80, 9};
const FakeDrive D1440{DEVICE_OTHER, 80, 18};
const FakeDrive D2880{DEVICE_2880K, 80, 36};

// Covers the 84/85 cylinder boundary for several device types and the DEVICE_OTHER split between
// 18 and 36 sectors.
TEST(DriveTypeOf, MapsTheDeviceTypeAndRefusesLargeDrives) {
  struct Case {
    FakeDrive drive;
    uint8_t type;
  } cases[] = {
      {{DEVICE_360K, 40, 9}, DRIVE_360K},   {{DEVICE_1200K, 80, 15}, DRIVE_1200K},
      {{DEVICE_720K, 80, 9}, DRIVE_720K},   {{DEVICE_OTHER, 80, 18}, DRIVE_1440K},
      {{DEVICE_OTHER, 80, 36}, DRIVE_2880K}, {{DEVICE_2880K, 80, 36}, DRIVE_2880K},
      {{DEVICE_2880K, 84, 36}, DRIVE_2880K}, {{DEVICE_2880K, 85, 36}, DRIVE_NONE},
      {{DEVICE_360K, 85, 9}, DRIVE_NONE},   {{DEVICE_OTHER, 1000, 18}, DRIVE_NONE},
      {{DEVICE_8INCH_SD, 77, 26}, DRIVE_NONE}, {{DEVICE_8INCH_DD, 77, 8}, DRIVE_NONE},
      {{DEVICE_FIXED, 80, 17}, DRIVE_NONE}, {{DEVICE_TAPE, 1, 1}, DRIVE_NONE},
      {{DEVICE_OPTICAL, 1, 1}, DRIVE_NONE},
  };
  for (const Case& c : cases) {
    Machine m;
    m.drive('A', c.drive);
    uint8_t block[DEVICE_PARAMS_BYTES];
    // Preset so the test shows that drive_type_of clears the special functions itself.
    block[DP_SPECIAL] = 0xFF;
    EXPECT_EQ(drive_type_of(m.dos, 'A', block), c.type) << int(c.drive.device_type) << "/" << c.drive.cylinders;
    EXPECT_EQ(m.dos.ioctls[0].block[DP_SPECIAL], 0);  // the drive's default BPB is asked for
    EXPECT_EQ(m.dos.ioctls[0].minor, IOCTL_GET_DEVICE_PARAMS);
  }
  // With no drive set up at A, the result must be DRIVE_NONE.
  Machine none;
  uint8_t block[DEVICE_PARAMS_BYTES];
  EXPECT_EQ(drive_type_of(none.dos, 'A', block), DRIVE_NONE);
}

TEST(ScanDrives, ExaminesAllButTheLastLetterDosReports) {
  // For 5 letters, drives 1 to 4 are asked and drive 5 never is; 26 letters likewise stop at drive
  // 25.
  for (uint8_t letters : {5, 26}) {
    Machine m;
    m.dos.logical_drives = letters;
    EXPECT_EQ(scan_drives(m.dos, DRIVE_1440K, 0), 0);
    ASSERT_EQ(m.dos.ioctls.size(), letters - 1u);
    EXPECT_EQ(m.dos.ioctls.front().drive, 1);
    EXPECT_EQ(m.dos.ioctls.back().drive, letters - 1);
  }
}

// A 1.44M type tries only 2.88M, and a 2.88M type has no alternate. An 8-inch type tries only
// 1.2M, its first alternate, and stops at the DRIVE_NONE after it.
TEST(FindDrive, PrefersTheExactTypeThenTheAlternatesInOrder) {
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<std::pair<char, FakeDrive>> drives;
    uint8_t excluded;
    char found;  // 0: none
  } cases[] = {
      {"ExactWinsOverLowerAlternate", DRIVE_360K, {{'A', D1200}, {'D', D360}}, 0, 'D'},
      {"FirstAlternateBeforeSecond", DRIVE_360K, {{'A', D1440}, {'B', D1200}}, 0, 'B'},
      {"SecondAlternate", DRIVE_360K, {{'B', D1440}}, 0, 'B'},
      {"HighDensityFindsItsAlternateOnD", DRIVE_1200K, {{'A', D1440}, {'D', D1200}}, 0, 'D'},
      {"LowestLetterOfOneType", DRIVE_720K, {{'B', D720}, {'A', D720}}, 0, 'A'},
      {"EightInchTakesA1200K", DRIVE_8INCH, {{'B', D1200}}, 0, 'B'},
      {"EightInchWithout1200K", DRIVE_8INCH, {{'A', D1440}}, 0, 0},
      {"TwoPointEightEightHasNoAlternates", DRIVE_2880K, {{'A', D1440}}, 0, 0},
      {"OnePointFourFourTakesOnly2880K", DRIVE_1440K, {{'A', D1200}, {'B', D2880}}, 0, 'B'},
      {"ExcludedLetterIsPassedOver", DRIVE_1440K, {{'A', D1440}, {'B', D1440}}, 'A', 'B'},
      {"ExcludedOnlyDrive", DRIVE_1440K, {{'C', D1440}}, 'C', 0},
      {"OnlyDriveUnrestricted", DRIVE_1440K, {{'C', D1440}}, 0, 'C'},
      {"LastReportedLetterNeverExamined", DRIVE_1440K, {{'E', D1440}}, 0, 0},
  };
  for (const Case& c : cases) {
    Machine m;
    for (const auto& [letter, drive] : c.drives) m.drive(letter, drive);
    // The returned letter is ASCII, so the expected char is compared as a byte; 0 means none.
    EXPECT_EQ(find_drive(m.dos, c.type, c.excluded), static_cast<uint8_t>(c.found)) << c.name;
  }
}

}  // namespace
}  // namespace sfx
