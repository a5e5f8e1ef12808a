#include "host/pack/default_stub.h"

#include "host/pack/mz_program.h"

namespace sfx {

std::vector<uint8_t> default_stub() { return placeholder_stub(); }

}  // namespace sfx
