#include "platform/real_mode_dos.h"

namespace sfx {
namespace {

// Offsets in the data segment are the low 16 bits of a pointer.
inline uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "b"(offset) : "memory");
  return value;
}

inline uint16_t far_word(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "b"(offset) : "memory");
  return value;
}

// One int 21h request with AX, BX, CX, DX in and AX out, carry read back.
inline DosResult int21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
  return {carry, ax};
}

constexpr uint16_t PSP_ENVIRONMENT = 0x2C;

}  // namespace

RealModeDos::RealModeDos(uint16_t psp_segment, uint8_t* buffer_block, uint16_t buffer_block_bytes,
                         uint16_t program_paragraphs)
    : psp_segment_(psp_segment),
      environment_segment_(far_word(psp_segment, PSP_ENVIRONMENT)),
      buffer_block_(buffer_block),
      buffer_block_bytes_(buffer_block_bytes),
      program_paragraphs_(program_paragraphs) {}

uint16_t RealModeDos::version() {
  const uint16_t ax = int21(0x3000).value;  // AL major, AH minor
  return static_cast<uint16_t>((ax & 0xFF) << 8 | ax >> 8);
}

bool RealModeDos::resize_program_block(uint16_t paragraphs) {
  // The block must keep the whole layout: prefix, code and the 64 KB data
  // segment with the stack at its top, whatever smaller figure is asked for.
  uint16_t bx = paragraphs > program_paragraphs_ ? paragraphs : program_paragraphs_;
  uint16_t ax = 0x4A00;
  bool carry;
  asm volatile("pushw %%es\n\tmovw %3, %%es\n\tint $0x21\n\tpopw %%es"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx)
               : "r"(psp_segment_)
               : "memory");
  return !carry;
}

uint8_t* RealModeDos::allocate(uint16_t paragraphs) {
  // The buffer block is part of the data segment, which the resize has
  // already secured; it is handed out once.
  if (buffer_block_ == nullptr || static_cast<uint32_t>(paragraphs) * 16 > 0x10000u) return nullptr;
  uint8_t* block = buffer_block_;
  buffer_block_ = nullptr;
  return block;
}

uint32_t RealModeDos::allocated_bytes() { return buffer_block_bytes_; }

void RealModeDos::display_string(const char* text) { int21(0x0900, 0, 0, near_offset(text)); }

void RealModeDos::terminate_program() {
  // Interrupt 20h ends the process whose prefix CS names; the code segment is
  // not the prefix here, so it goes through a far return into the prefix's
  // own `int 20h` at offset 0.
  asm volatile("pushw %0\n\tpushw $0\n\tlretw" : : "r"(psp_segment_));
  __builtin_unreachable();
}

void RealModeDos::end_program(uint8_t status) {
  int21(static_cast<uint16_t>(0x4C00 | status));
  __builtin_unreachable();
}

void RealModeDos::write(uint16_t handle, const char* text, uint16_t count) {
  int21(0x4000, handle, count, near_offset(text));
}

void RealModeDos::display_char(char c) { int21(0x0200, 0, 0, static_cast<uint8_t>(c)); }

uint8_t RealModeDos::read_key(bool flush_first) {
  return static_cast<uint8_t>(int21(flush_first ? 0x0C07 : 0x0700).value);
}

uint8_t RealModeDos::default_drive() { return static_cast<uint8_t>(int21(0x1900).value); }

uint8_t RealModeDos::select_drive(uint8_t drive) { return static_cast<uint8_t>(int21(0x0E00, 0, 0, drive).value); }

uint8_t RealModeDos::environment_byte(uint16_t offset) { return far_byte(environment_segment_, offset); }

DosResult RealModeDos::open(const char* path, uint8_t mode) {
  return int21(static_cast<uint16_t>(0x3D00 | mode), 0, 0, near_offset(path));
}

DosResult RealModeDos::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  return int21(0x3F00, handle, count, near_offset(buffer));
}

DosSeekResult RealModeDos::seek(uint16_t handle, uint8_t method, uint32_t offset) {
  bool carry;
  uint16_t ax = static_cast<uint16_t>(0x4200 | method);
  uint16_t cx = static_cast<uint16_t>(offset >> 16);
  uint16_t dx = static_cast<uint16_t>(offset);
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+c"(cx), "+d"(dx) : "b"(handle) : "memory");
  return {carry, carry ? 0u : (static_cast<uint32_t>(dx) << 16 | ax)};
}

void RealModeDos::close(uint16_t handle) { int21(0x3E00, handle); }

void RealModeDos::reset_disk() { int21(0x0D00); }

DosResult RealModeDos::ioctl(uint8_t drive, uint8_t category, uint8_t minor, uint8_t* block) {
  return int21(0x440D, drive, static_cast<uint16_t>(category << 8 | minor), near_offset(block));
}

DosResult RealModeDos::ioctl_lock(uint8_t drive, uint8_t category, uint8_t minor, uint8_t level,
                                  uint16_t permissions) {
  return int21(0x440D, static_cast<uint16_t>(level << 8 | drive), static_cast<uint16_t>(category << 8 | minor),
               permissions);
}

DosResult RealModeDos::absolute_write(uint8_t drive, uint16_t first_sector, uint16_t count, const uint8_t* buffer) {
  // Interrupt 26h may change every register but the segment registers and
  // returns with the flags still on the stack.
  uint16_t ax = drive;
  uint16_t bx = near_offset(buffer);
  uint16_t cx = count;
  uint16_t dx = first_sector;
  asm volatile(
      "pushl %%ebp\n\tpushl %%esi\n\tpushl %%edi\n\t"
      "int $0x26\n\t"
      "setc %%bl\n\t"
      "popw %%dx\n\t"
      "popl %%edi\n\tpopl %%esi\n\tpopl %%ebp"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
      :
      : "memory", "cc");
  return {(bx & 1) != 0, ax};
}

}  // namespace sfx
