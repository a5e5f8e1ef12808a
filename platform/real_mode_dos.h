// The DOS services reached through real interrupts: the platform of the
// 16-bit MS-DOS build. Every request is one `int 21h` (or `int 26h`) whose
// carry flag is read back.
//
// Memory model: code has its own segment; the data, the buffer block and the
// stack share one 64 KB segment, which DS, ES and SS all address. Pointers are
// offsets into that segment. The only far data are the PSP's environment
// pointer and the environment block, read through FS.
#pragma once
#include <stdint.h>

#include "platform/dos.h"

namespace sfx {

class RealModeDos final : public Dos {
 public:
  // `psp_segment` is the program's own memory block (DS at entry);
  // `buffer_block` lies inside the data segment, `buffer_block_bytes` long.
  RealModeDos(uint16_t psp_segment, uint8_t* buffer_block, uint16_t buffer_block_bytes,
              uint16_t program_paragraphs);

  uint16_t version() override;
  bool resize_program_block(uint16_t paragraphs) override;
  uint8_t* allocate(uint16_t paragraphs) override;
  uint32_t allocated_bytes() override;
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
  DosResult ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t level,
                       uint16_t permissions) override;
  DosResult absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t* buffer) override;

 private:
  uint16_t psp_segment_;
  uint16_t environment_segment_;
  uint8_t* buffer_block_;
  uint16_t buffer_block_bytes_;
  uint16_t program_paragraphs_;
};

}  // namespace sfx
