/*
 * Tests open_payload on FakeDos. Each case sets an environment block ending in a program path and
 * a file with an MZ prefix, then checks the fault, the drive letter, the one path opened and the
 * final file position. Bad signatures, a three-byte file and a missing file each give their own
 * fault.
 */
#include "payload/payload_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/fake_dos.h"

namespace sfx {
namespace {

using namespace std::string_literals;

// The environment strings, their closing NUL, the count word and the path.
std::string environment_with(const std::string& path) { return "PATH=C:\\DOS\0COMSPEC=C:\\COMMAND.COM\0\0\1\0"s + path + '\0'; }

// Two pages with 3 bytes in the last give (2 - 1) * 512 + 3 = 515.
std::vector<uint8_t> mz_file(uint8_t first, uint8_t second) {
  std::vector<uint8_t> file(600, 0);
  file[0] = first;
  file[1] = second;
  file[2] = 3;   // bytes in the last page
  file[4] = 2;   // pages: the image ends at 515
  return file;
}

TEST(OpenPayload, FindsItsOwnFileAndDrive) {
  struct Case {
    std::string path;
    uint8_t default_drive;
    uint8_t own_letter;
  };
  // Without a drive prefix the default drive is used, so 3 gives 'D'; a lower-case prefix is
  // folded to 'A'.
  const Case cases[] = {
      {"C:\\SFX\\DISK.EXE", 0, 'C'},
      {"a:\\disk.exe", 2, 'A'},
      {"\\SFX\\DISK.EXE", 3, 'D'},
  };
  for (const Case& c : cases) {
    FakeDos dos;
    dos.environment = environment_with(c.path);
    dos.current_drive = c.default_drive;
    dos.file = mz_file('M', 'Z');
    uint8_t own_letter = 0;
    uint16_t handle = 0;
    EXPECT_EQ(open_payload(dos, own_letter, handle), Fault::none) << c.path;
    EXPECT_EQ(handle, 5);
    ASSERT_EQ(dos.opened.size(), 1u);
    EXPECT_EQ(dos.opened[0], c.path);
    EXPECT_EQ(own_letter, c.own_letter) << c.path;
    EXPECT_EQ(dos.file_position, 515u) << "positioned at the end of the load image";
  }
}

TEST(OpenPayload, RefusesWhatIsNoMzProgram) {
  for (auto [first, second] : {std::pair{'Z', 'M'}, std::pair{'M', 'M'}}) {
    FakeDos dos;
    dos.environment = environment_with("C:\\DISK.EXE");
    dos.file = mz_file(static_cast<uint8_t>(first), static_cast<uint8_t>(second));
    uint8_t own_letter = 0;
    uint16_t handle = 0;
    EXPECT_EQ(open_payload(dos, own_letter, handle), Fault::no_mz_signature);
    EXPECT_EQ(dos.closes, 1) << "the handle is closed again";
  }
  FakeDos short_file;
  short_file.environment = environment_with("C:\\DISK.EXE");
  // Starts with 'M', 'Z' but is too short for the prefix read, so the short read alone fails it.
  short_file.file = {'M', 'Z', 0};
  uint8_t own_letter = 0;
  uint16_t handle = 0;
  EXPECT_EQ(open_payload(short_file, own_letter, handle), Fault::no_mz_signature);
  // With no file given to the fake, the open fails and nothing is read.
  FakeDos no_file;
  no_file.environment = environment_with("C:\\DISK.EXE");
  EXPECT_EQ(open_payload(no_file, own_letter, handle), Fault::program_unopenable);
}

}  // namespace
}  // namespace sfx
