// The DOS interrupts of the emulated PC: the registers and memory of a
// software interrupt are decoded into requests to the emulated DOS machine,
// and its answers are put back as DOS puts them (the carry flag for a
// failure, the error code in AX). The machine serves interrupt 20h,
// interrupt 26h and the functions of interrupt 21h that the `Dos` interface
// lists, with the memory services on the PC's own arena; anything else is a
// MachineFault naming the interrupt and function.
#pragma once
#include <cstdint>

#include "host/dos_machine/emulated_dos.h"
#include "host/pc/guest_memory.h"
#include "host/pc/memory_arena.h"

namespace sfx {

struct CpuRegisters {
  uint16_t ax, bx, cx, dx, si, di, bp, sp;
  uint16_t cs, ds, es, ss;
  uint16_t ip;  // after the interrupt instruction
  uint16_t flags;

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

inline constexpr uint16_t CARRY_FLAG = 0x0001;

class DosInterrupts {
 public:
  DosInterrupts(MachineDos& dos, GuestMemory& memory, MemoryArena& arena, uint16_t psp)
      : dos_(dos), memory_(memory), arena_(arena), psp_(psp) {}

  // Serves interrupt `number` with the registers as the program left them
  // and changes them as DOS would; may throw what EmulatedDos throws.
  void serve(uint8_t number, CpuRegisters& r);

 private:
  void serve_int21(CpuRegisters& r);
  void serve_ioctl(CpuRegisters& r);
  void serve_absolute_write(CpuRegisters& r);
  void resize_block(CpuRegisters& r);
  void allocate_block(CpuRegisters& r);
  std::vector<uint8_t> copy_in(uint16_t segment, uint16_t offset, uint32_t count, const char* what) const;
  void copy_out(uint16_t segment, uint16_t offset, std::span<const uint8_t> bytes, const char* what);

  MachineDos& dos_;
  GuestMemory& memory_;
  MemoryArena& arena_;
  uint16_t psp_;
};

}  // namespace sfx
