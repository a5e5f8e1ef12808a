#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = sfx::fuzz_track_decoding(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "track_decoding_fuzzer: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
