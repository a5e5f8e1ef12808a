/*
 * Hands each input to sfx::fuzz_run_program and passes its result, under this fuzzer's name, to
 * abort_on_problem.
 */
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::abort_on_problem("run_program_fuzzer", sfx::fuzz_run_program(data, size));
  return 0;
}
