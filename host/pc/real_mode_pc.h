// The PC on which `sfxdisk run` plays a program's own 16-bit code: a
// real-mode x86 processor (Unicorn) with 1 MB of memory and the 64 KB above,
// the program loaded as DOS loads it, and its software interrupts answered by
// the emulated DOS machine (see DosInterrupts). There is no BIOS, no video
// memory and no I/O port: a program that reaches for them, executes an
// invalid opcode, runs outside the memory it owns or runs on without asking
// DOS for anything is stopped with one line that says where and why.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "host/dos_machine/emulated_dos.h"
#include "host/dos_machine/program_runner.h"
#include "host/util/result.h"

namespace sfx {

// Bytes of code a program may run between two DOS requests, about 300
// million instructions: this project's program needs well under a hundredth
// of it for the largest track.
inline constexpr uint64_t DEFAULT_RUNAWAY_CODE_BYTES = uint64_t{1} << 30;

struct PcOptions {
  std::string command_tail;  // as DOS stores it after the program's name
  uint64_t runaway_code_bytes = DEFAULT_RUNAWAY_CODE_BYTES;
};

// Loads the MZ program `exe` (the whole file) and runs it until it ends; the
// diskettes still in the drives are then taken out. An error means the
// program could not be loaded; a program that goes wrong ends with status 1
// and `fault` set.
Result<ProgramRun> run_on_pc(MachineDos& dos, std::span<const uint8_t> exe, const PcOptions& options = {});

}  // namespace sfx
