// The emulated DOS machine as the tests see it: a wrapper that logs every
// request, records the sector ids of every track formatted, and fails the
// requests a test asks it to fail, then hands the rest to the machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/dos_machine/emulated_dos.h"

namespace sfx {

// Format Track, or an Absolute Disk Write touching the track, fails `times`
// times (negative: always) on the given track of any drive.
struct InjectedFailure {
  enum class Request { format, write } request;
  uint8_t cylinder;
  uint8_t head;
  int times;
};

struct MachineFaults {
  std::vector<InjectedFailure> failures;
  bool resize_fails = false;    // the program's memory block cannot be resized
  bool allocate_fails = false;  // no memory block can be allocated
};

struct FormattedTrack {
  char letter;
  uint8_t cylinder;
  uint8_t head;
  std::vector<uint8_t> ids;  // sector ids in physical order
};

class InstrumentedDos final : public MachineDos {
 public:
  explicit InstrumentedDos(EmulatedDos& machine, MachineFaults faults = {})
      : machine_(machine), faults_(std::move(faults)) {}

  // "ioctl A: 42h c=3 h=1", "int26 A: 54 18", "key 13" and the like.
  std::vector<std::string> log;
  std::vector<FormattedTrack> formatted_tracks;

  const std::vector<uint8_t>& environment_block() const override { return machine_.environment_block(); }
  bool allocation_granted(uint16_t paragraphs) override;
  void eject_all() override { machine_.eject_all(); }

  uint16_t version() override;
  bool resize_program_block(uint16_t paragraphs) override;
  uint8_t* allocate(uint16_t paragraphs) override;
  uint32_t allocated_bytes() override { return machine_.allocated_bytes(); }
  void display_string(const char* text) override;
  void terminate_program() override;
  void end_program(uint8_t status) override;
  void write(uint16_t handle, const char* text, uint16_t count) override;
  void display_char(char c) override { machine_.display_char(c); }
  uint8_t read_key(bool flush_first) override;
  uint8_t default_drive() override;
  uint8_t select_drive(uint8_t drive) override;
  uint8_t environment_byte(uint16_t offset) override { return machine_.environment_byte(offset); }
  DosResult open(const char* path, uint8_t mode) override;
  DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosSeekResult seek(uint16_t handle, uint8_t method, uint32_t offset) override;
  void close(uint16_t handle) override;
  void reset_disk() override;
  DosResult ioctl(uint8_t drive, uint8_t category, uint8_t minor, uint8_t* block) override;
  DosResult ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t level, uint16_t permissions) override;
  DosResult absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t* buffer) override;

 private:
  bool injected(InjectedFailure::Request request, uint8_t cylinder, uint8_t head);
  char letter_of(uint8_t drive);  // A = 1; 0 is the default drive
  // The first of `count` sectors from `first_sector` that lies on a track
  // whose write is made to fail, or `count`.
  uint16_t sectors_before_failure(uint8_t drive, uint16_t first_sector, uint16_t count);

  EmulatedDos& machine_;
  MachineFaults faults_;
};

}  // namespace sfx
