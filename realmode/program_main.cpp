// From the start-up code to the program: the real-mode platform over the
// layout the linker made, and the program's state record.
#include <stdint.h>

#include "common/program_mark.h"
#include "control/program_state.h"
#include "control/startup.h"
#include "platform/real_mode_dos.h"

extern "C" {
// Set by the start-up code: the segment of the program's prefix.
uint16_t program_prefix_segment;
// From the linker script.
extern uint8_t __buffer_start[];
extern uint8_t __buffer_end[];
extern uint8_t __code_bytes[];
}

namespace {

sfx::ProgramState state;

// Kept by the linker script although nothing reads it.
[[gnu::used, gnu::section(".program_mark")]] const char program_mark[] = SFX_PROGRAM_MARK SFX_VERSION;

}  // namespace

extern "C" [[noreturn]] void program_main() {
  const auto code_paragraphs = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__code_bytes) / 16);
  sfx::RealModeDos dos(program_prefix_segment, __buffer_start,
                       static_cast<uint16_t>(__buffer_end - __buffer_start),
                       static_cast<uint16_t>(sfx::PROGRAM_PARAGRAPHS + code_paragraphs));
  sfx::startup(state, dos);
  dos.end_program(1);  // startup ends the process itself
  __builtin_unreachable();
}
