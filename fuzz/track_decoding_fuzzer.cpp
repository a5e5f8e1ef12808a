/*
 * Hands each input to sfx::fuzz_track_decoding and passes its result, under this fuzzer's name, to
 * abort_on_problem.
 */
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::abort_on_problem("track_decoding_fuzzer", sfx::fuzz_track_decoding(data, size));
  return 0;
}
