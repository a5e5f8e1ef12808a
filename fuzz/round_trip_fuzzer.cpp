#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!sfx::fuzz_round_trip(data, size)) __builtin_trap();  // the image did not come back as it was packed
  return 0;
}
