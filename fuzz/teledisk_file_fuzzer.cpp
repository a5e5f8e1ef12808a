/*
 * Feeds each input to sfx::fuzz_teledisk_file; this entry point checks no result itself and always
 * returns 0.
 */
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz_teledisk_file(data, size);
  return 0;
}
