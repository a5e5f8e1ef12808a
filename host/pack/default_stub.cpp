/*
 * Returns a new copy of the DOS program's bytes built into the packer.
 */
#include "host/pack/default_stub.h"

#include "realmode/dos_program.h"

namespace sfx {

std::vector<uint8_t> default_stub() { return {dos_program, dos_program + dos_program_size}; }

}  // namespace sfx
