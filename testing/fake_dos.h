// A stand-in DOS for unit tests: keys from a string, screen output collected,
// drives that answer Get Device Parameters as set up, and every disk request
// recorded. Services a test does not set up fail.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "diskette/device_params.h"
#include "platform/dos.h"

namespace sfx {

// Plays DOS for unit tests through the Dos interface: keys queued by type() are handed out by
// read_key, text from every output call is appended to `screen`, and file calls work on the single
// in-memory `file`. Each ioctl, lock and absolute write is appended to `ioctls` or `writes` in
// call order, so a test can check the sequence afterwards, for example through minors(). Ending
// the program and running out of keys both throw, so the code under test stops right there and the
// test catches Ended or OutOfKeys.
struct FakeDrive {
  uint8_t device_type;
  uint16_t cylinders;
  uint16_t sectors_per_track;  // of the default BPB
};

struct RecordedIoctl {
  uint8_t drive;
  uint8_t minor;
  std::vector<uint8_t> block;  // as passed (device parameter block, format block)
  uint8_t level = 0;
  uint16_t permissions = 0;
};

struct RecordedWrite {
  uint8_t drive;
  uint16_t first_sector;
  uint16_t count;
};

class FakeDos final : public Dos {
 public:
  uint16_t dos_version = 0x0616;
  uint8_t logical_drives = 5;
  uint8_t current_drive = 2;
  std::map<uint8_t, FakeDrive> drives;  // by drive number, A = 1
  bool locks_supported = false;
  std::deque<uint8_t> keys;
  std::string screen;
  int write_calls = 0;  // a write of no bytes leaves no trace on the screen
  int flushes = 0;
  std::vector<RecordedIoctl> ioctls;
  std::vector<RecordedWrite> writes;
  int disk_resets = 0;
  std::string environment;              // the environment block, as DOS lays it out
  std::vector<uint8_t> file;            // what any open opens
  std::vector<std::string> opened;      // paths asked for
  int closes = 0;
  size_t file_position = 0;

  void type(const std::string& text) {
    // Each character becomes one key, so type("Y\r") queues two keys.
    for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  }

  uint16_t version() override { return dos_version; }
  bool resize_program_block(uint16_t) override { return true; }
  uint8_t* allocate(uint16_t) override { return nullptr; }
  void display_string(const char* text) override {
    while (*text != '$') screen += *text++;
  }
  // These throw instead of returning, so no code after the call runs; terminate_program reports
  // status 0.
  void terminate_program() override { throw Ended{0}; }
  void end_program(uint8_t status) override { throw Ended{status}; }
  void write(uint16_t, const char* text, uint16_t count) override {
    ++write_calls;
    screen.append(text, count);
  }
  void display_char(char c) override { screen += c; }
  uint8_t read_key(bool flush_first) override {
    if (flush_first) ++flushes;
    // An empty queue means the code under test asked for more keys than the test supplied.
    if (keys.empty()) throw OutOfKeys{};
    const uint8_t key = keys.front();
    keys.pop_front();
    return key;
  }
  uint8_t default_drive() override { return current_drive; }
  uint8_t select_drive(uint8_t) override { return logical_drives; }
  uint8_t environment_byte(uint16_t offset) override {
    // Offsets past the end of `environment` read as 0.
    return offset < environment.size() ? static_cast<uint8_t>(environment[offset]) : 0;
  }
  DosResult open(const char* path, uint8_t) override {
    opened.push_back(path);
    // An empty `file` makes every open fail with error 2; otherwise handle 5 is returned, though
    // read, seek and close ignore the handle they get.
    return file.empty() ? DosResult{true, 2} : DosResult{false, 5};
  }
  DosResult read(uint16_t, uint8_t* buffer, uint16_t count) override {
    uint16_t n = 0;
    while (n < count && file_position < file.size()) buffer[n++] = file[file_position++];
    return {false, n};
  }
  DosSeekResult seek(uint16_t, uint8_t method, uint32_t offset) override {
    // Any method other than SEEK_FROM_START adds to the current position; a position past the end
    // makes read return 0 bytes.
    file_position = method == SEEK_FROM_START ? offset : file_position + offset;
    return {false, static_cast<uint32_t>(file_position)};
  }
  void close(uint16_t) override { ++closes; }
  void reset_disk() override { ++disk_resets; }

  DosResult ioctl(uint8_t drive, uint8_t, uint8_t minor, uint8_t* block) override {
    // Copies as many bytes as the request's block holds: a format block, two bytes for the access
    // flag, or a device parameter block for every other minor code.
    const size_t size = minor == IOCTL_FORMAT_TRACK ? FORMAT_BLOCK_BYTES : minor == IOCTL_SET_ACCESS_FLAG ? 2 : DEVICE_PARAMS_BYTES;
    ioctls.push_back({drive, minor, std::vector<uint8_t>(block, block + size)});
    auto it = drives.find(drive);
    // The request is recorded even for an unknown drive, which then fails with error 0x0F.
    if (it == drives.end()) return {true, 0x0F};
    if (minor == IOCTL_GET_DEVICE_PARAMS) {
      block[DP_DEVICE_TYPE] = it->second.device_type;
      store_le16(block + DP_CYLINDERS, it->second.cylinders);
      // Clearing the BPB first leaves only bytes per sector (512), sectors per track and heads (2)
      // nonzero.
      fill_bytes(block + DP_BPB, 0, BPB_BYTES);
      store_le16(block + DP_BPB + BPB_BYTES_PER_SECTOR, 512);
      store_le16(block + DP_BPB + BPB_SECTORS_PER_TRACK, it->second.sectors_per_track);
      store_le16(block + DP_BPB + BPB_HEADS, 2);
    }
    // With dos_version below 0x0400, the access-flag request fails with error 1, after being
    // recorded.
    if (minor == IOCTL_SET_ACCESS_FLAG && dos_version < 0x0400) return {true, 1};
    return {false, 0};
  }
  DosResult ioctl_lock(uint8_t drive, uint8_t, uint8_t minor, uint8_t level, uint16_t permissions) override {
    ioctls.push_back({drive, minor, {}, level, permissions});
    // Locks succeed only when locks_supported is set; otherwise they fail with error 1.
    return locks_supported ? DosResult{false, 0} : DosResult{true, 1};
  }
  DosResult absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t*) override {
    // The data bytes are not kept, only drive, first sector and count.
    writes.push_back({drive, first_sector, count});
    return {false, 0};
  }

  struct Ended {
    uint8_t status;
  };
  struct OutOfKeys {};

  std::vector<uint8_t> minors() const {
    std::vector<uint8_t> list;
    for (const auto& r : ioctls) list.push_back(r.minor);
    return list;
  }
};

}  // namespace sfx
