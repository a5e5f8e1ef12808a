// Runs the DOS program on an emulated machine, from start-up to its end.
#pragma once
#include <cstdint>
#include <string>

namespace sfx {

class MachineDos;

struct ProgramRun {
  uint8_t exit_status = 0;
  bool input_ran_out = false;  // the program waited for a key the script did not have
  std::string fault;           // a request DOS would not have survived, if any
};

// Runs the program until it ends; the diskettes still in the drives are then
// taken out. A run whose script ran out, or that faulted, ends with status 1.
ProgramRun run_program(MachineDos& machine);

}  // namespace sfx
