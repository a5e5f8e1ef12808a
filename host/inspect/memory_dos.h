// Lets the program's payload code read an executable held in memory: the file
// services work on those bytes, every other service fails.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/dos.h"

namespace sfx {

// A Dos whose only working services are the file services over the held bytes. The rest fail or do
// nothing: allocate returns null, resize reports failure, ioctl and absolute writes report error
// 1, and read_key returns 27 (Escape).
class MemoryDos final : public Dos {
 public:
  explicit MemoryDos(std::span<const uint8_t> file) : file_(file) {}

  uint16_t version() override { return 0x0616; }
  bool resize_program_block(uint16_t) override { return false; }
  uint8_t* allocate(uint16_t) override { return nullptr; }
  void display_string(const char*) override {}
  void terminate_program() override {}
  void end_program(uint8_t) override {}
  void write(uint16_t, const char*, uint16_t) override {}
  void display_char(char) override {}
  uint8_t read_key(bool) override { return 27; }
  uint8_t default_drive() override { return 2; }
  uint8_t select_drive(uint8_t) override { return 0; }
  uint8_t environment_byte(uint16_t) override { return 0; }
  // Ignores the name and the mode and always succeeds with HANDLE, so whatever path the payload
  // code opens, it reads these bytes.
  DosResult open(const char*, uint8_t) override { return {false, HANDLE}; }
  DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosSeekResult seek(uint16_t handle, uint8_t method, uint32_t offset) override;
  void close(uint16_t) override {}
  void reset_disk() override {}
  DosResult ioctl(uint8_t, uint8_t, uint8_t, uint8_t*) override { return {true, 1}; }
  DosResult ioctl_lock(uint8_t, uint8_t, uint8_t, uint8_t, uint16_t) override { return {true, 1}; }
  DosResult absolute_write(uint8_t, uint16_t, uint16_t, const uint8_t*) override { return {true, 1}; }

  static constexpr uint16_t HANDLE = 5;

 private:
  std::span<const uint8_t> file_;
  // The position may lie past the end of the file after a seek. read then clamps its count to what
  // is left, which may be nothing.
  uint64_t position_ = 0;
};

}  // namespace sfx
