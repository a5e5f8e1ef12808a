// An emulated DOS machine on which the program runs on the host. It plays
// every DOS service the program uses and is strict where DOS is strict, so
// that a wrong request shows up as a failure.
//
// Drive C: is the host folder that holds the program; the program is started
// from there. Each floppy drive holds a blank diskette; whenever the program
// waits for a key after a diskette has been formatted, that diskette is taken
// out (handed to `on_diskette_done`) and a new blank one put in. The machine's
// Absolute Disk Write maps a logical sector L through the sectors per track n
// and heads of the medium's BPB as DOS does (track L / n, cylinder track /
// heads, head track % heads) and addresses the sector whose id is the lowest
// id of the track layout in force plus L % n; for the standard layout that
// is DOS's L % n + 1. A sector that the formatted track lacks fails the write
// with "sector not found".
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/dos_machine/emulated_console.h"
#include "host/dos_machine/emulated_drives.h"
#include "host/dos_machine/machine_dos.h"

namespace sfx {

// Thrown by End Program and Terminate Program: the process ends here.
struct ProgramEnded {
  uint8_t status;
};

// Thrown when the program waits for a key and the script has no more.
struct InputExhausted {};

// Thrown when the program makes a request that DOS would not survive.
struct MachineFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// DOS error codes that the machine reports.
enum : uint16_t {
  DOS_INVALID_FUNCTION = 0x01,
  DOS_FILE_NOT_FOUND = 0x02,
  DOS_PATH_NOT_FOUND = 0x03,
  DOS_TOO_MANY_FILES = 0x04,
  DOS_ACCESS_DENIED = 0x05,
  DOS_INVALID_HANDLE = 0x06,
  DOS_INVALID_ACCESS = 0x0C,
  DOS_INVALID_DRIVE = 0x0F,
  DOS_SEEK_ERROR = 0x19,
  DOS_GENERAL_FAILURE = 0x1F,
};
// Error codes of Absolute Disk Write (AL).
enum : uint16_t {
  DISK_NOT_READY = 0x02,
  DISK_SECTOR_NOT_FOUND = 0x08,
  DISK_GENERAL_FAILURE = 0x0C,
};

struct MachineConfig {
  uint16_t version = 0x0616;  // 6.22 (major x 256 + minor)
  uint8_t logical_drives = 5;  // LASTDRIVE: A: to E:
  std::map<char, DriveSpec> drives;  // letters not listed have no drive; C: is a fixed disk unless listed
  std::filesystem::path program;     // the .EXE on the host; its folder is C:
};

struct FinishedDiskette {
  char letter;
  int number;  // counts the diskettes written in the run, from 1
  Diskette diskette;
};

class EmulatedDos final : public MachineDos {
 public:
  EmulatedDos(MachineConfig config, std::unique_ptr<KeySource> keys, std::ostream& out);

  std::function<void(const FinishedDiskette&)> on_diskette_done;

  const std::string& program_path() const { return dos_path_; }
  // The diskette in drive `letter`, if it has one.
  const Diskette* diskette_in(char letter) const;

  const std::vector<uint8_t>& environment_block() const override { return environment_; }
  void eject_all() override;

  // The services.
  uint16_t version() override;
  bool resize_program_block(uint16_t paragraphs) override;
  uint8_t* allocate(uint16_t paragraphs) override;
  bool allocation_granted(uint16_t paragraphs) override;
  void display_string(const char* text) override;
  void terminate_program() override;
  void end_program(uint8_t status) override;
  void write(uint16_t handle, const char* text, uint16_t count) override;
  void display_char(char c) override;
  uint8_t read_key(bool flush_first) override;
  uint8_t default_drive() override;
  uint8_t select_drive(uint8_t drive) override;
  uint8_t environment_byte(uint16_t offset) override;
  DosResult open(const char* path, uint8_t mode) override;
  DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  DosSeekResult seek(uint16_t handle, uint8_t method, uint32_t offset) override;
  void close(uint16_t handle) override;
  void reset_disk() override;
  DosResult ioctl(uint8_t drive, uint8_t category, uint8_t minor, uint8_t* block) override;
  DosResult ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t level, uint16_t permissions) override;
  DosResult absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t* buffer) override;

 private:
  struct DriveState {
    DriveSpec spec;
    std::array<uint8_t, BPB_BYTES> default_bpb{};
    uint16_t default_cylinders = 0;
    bool has_medium_bpb = false;
    std::array<uint8_t, BPB_BYTES> medium_bpb{};
    uint16_t medium_cylinders = 0;
    std::vector<uint8_t> layout;  // sector ids of the layout in force; empty: 1..n
    uint8_t access_flag = 0;
    int locks = 0;
    Diskette diskette;
  };
  struct OpenFile {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
  };

  DriveState* drive_by_number(uint8_t drive);  // A = 1; 0 is the default drive
  const std::array<uint8_t, BPB_BYTES>& bpb_in_force(const DriveState& d) const;
  std::vector<uint8_t> layout_in_force(const DriveState& d) const;
  void swap_used_diskettes();
  DosResult get_device_params(DriveState& d, uint8_t* block);
  DosResult set_device_params(DriveState& d, uint8_t* block);
  DosResult format_track(DriveState& d, uint8_t* block);

  MachineConfig config_;
  std::unique_ptr<KeySource> keys_;
  std::ostream& out_;
  std::map<char, DriveState> drives_;
  uint8_t current_drive_ = 2;  // C:
  std::string dos_path_;
  std::vector<uint8_t> environment_;
  std::map<uint16_t, OpenFile> files_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  int diskettes_done_ = 0;
};

}  // namespace sfx
