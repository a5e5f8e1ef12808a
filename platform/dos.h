// The DOS services the program uses, behind one interface: the real-mode
// build calls DOS through interrupts, the host build plays them on an
// emulated machine, and tests use fakes that record every request.
#pragma once
#include <stdint.h>

namespace sfx {

// The carry flag and the register that carries the answer (an error code
// when `failed`).
struct DosResult {
  bool failed;
  uint16_t value;
};

struct DosSeekResult {
  bool failed;
  uint32_t position;
};

enum : uint8_t {
  SEEK_FROM_START = 0,
};

enum : uint8_t {
  OPEN_READ_DENY_NONE = 0x40,
};

// Generic IOCTL for block devices (function 440Dh), category 08h.
enum : uint8_t {
  IOCTL_CATEGORY_DISK = 0x08,
  IOCTL_SET_DEVICE_PARAMS = 0x40,
  IOCTL_FORMAT_TRACK = 0x42,
  IOCTL_SET_ACCESS_FLAG = 0x47,
  IOCTL_LOCK_VOLUME = 0x4A,
  IOCTL_GET_DEVICE_PARAMS = 0x60,
  IOCTL_UNLOCK_VOLUME = 0x6A,
};

class Dos {
 public:
  // Get Version Number (30h).
  virtual uint16_t version() = 0;  // major x 256 + minor
  // Set Memory Block Size (4Ah) of the program's own block.
  virtual bool resize_program_block(uint16_t paragraphs) = 0;
  // Allocate Memory (48h); null when refused. Never freed.
  virtual uint8_t* allocate(uint16_t paragraphs) = 0;
  // Bytes of that block the program may use: fewer than asked for where the
  // platform keeps the block inside the program's own data segment.
  virtual uint32_t allocated_bytes() { return 65536; }
  // Display String (09h): `text` ends with '$'.
  virtual void display_string(const char* text) = 0;
  // Terminate Program (interrupt 20h): exit status 0. Does not come back.
  virtual void terminate_program() = 0;
  // End Program (4Ch). Does not come back.
  virtual void end_program(uint8_t status) = 0;
  // Write File or Device (40h).
  virtual void write(uint16_t handle, const char* text, uint16_t count) = 0;
  // Display Character (02h).
  virtual void display_char(char c) = 0;
  // Direct Console Input (07h), after Flush Buffer (0Ch) when `flush_first`.
  virtual uint8_t read_key(bool flush_first) = 0;
  // Get Default Drive (19h): A = 0.
  virtual uint8_t default_drive() = 0;
  // Set Default Drive (0Eh): returns the number of logical drives.
  virtual uint8_t select_drive(uint8_t drive) = 0;
  // The environment block; `offset` counts from its first byte.
  virtual uint8_t environment_byte(uint16_t offset) = 0;
  // Open File with Handle (3Dh); value is the handle.
  virtual DosResult open(const char* path, uint8_t mode) = 0;
  // Read File or Device (3Fh); value is the count read.
  virtual DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count) = 0;
  // Move File Pointer (42h).
  virtual DosSeekResult seek(uint16_t handle, uint8_t method, uint32_t offset) = 0;
  // Close File with Handle (3Eh).
  virtual void close(uint16_t handle) = 0;
  // Reset Disk (0Dh).
  virtual void reset_disk() = 0;
  // Generic IOCTL for a block device (A = 1) with a parameter block.
  virtual DosResult ioctl(uint8_t drive, uint8_t category, uint8_t minor, uint8_t* block) = 0;
  // Generic IOCTL lock or unlock request: lock level and permissions, no block.
  virtual DosResult ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t level,
                               uint16_t permissions) = 0;
  // Absolute Disk Write (interrupt 26h), drive A = 0.
  virtual DosResult absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t* buffer) = 0;

 protected:
  ~Dos() = default;
};

}  // namespace sfx
