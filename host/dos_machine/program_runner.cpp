/*
 * Runs startup under handlers that turn each expected way the program can end into a ProgramRun,
 * then ejects the diskettes.
 */
#include "host/dos_machine/program_runner.h"

#include <memory>

#include "control/program_state.h"
#include "control/startup.h"
#include "host/dos_machine/emulated_dos.h"

namespace sfx {

ProgramRun run_program(MachineDos& machine) {
  ProgramRun run;
  // The state record is far too large for the host stack.
  auto state = std::make_unique<ProgramState>();
  try {
    startup(*state, machine);
    // Startup should only end by throwing, so a normal return is recorded as a fault with status
    // 1.
    run.exit_status = 1;
    run.fault = "the program returned without ending the process";
  } catch (const ProgramEnded& ended) {
    run.exit_status = ended.status;
  } catch (const InputExhausted&) {
    run.exit_status = 1;
    run.input_ran_out = true;
  } catch (const MachineFault& fault) {
    run.exit_status = 1;
    run.fault = fault.what();
  }
  machine.eject_all();
  return run;
}

}  // namespace sfx
