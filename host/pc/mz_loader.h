// Loads an MZ program into the PC's memory as DOS's EXEC does: an
// environment block with the program's path behind the strings, a memory
// block of the size the header asks for, the program segment prefix with the
// command tail at its start, the load image behind it with every relocation
// applied, and the registers DOS hands over.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "host/pc/guest_memory.h"
#include "host/pc/memory_arena.h"
#include "host/util/result.h"
#include "payload/mz_image.h"

namespace sfx {

inline constexpr uint16_t PSP_PARAGRAPHS = 16;
inline constexpr size_t MAX_COMMAND_TAIL = 126;  // and the closing carriage return

// Fields of the prefix.
enum : uint8_t {
  PSP_TOP_SEGMENT = 0x02,   // the first segment beyond the program's block
  PSP_PARENT = 0x16,
  PSP_HANDLES = 0x18,       // 20 handle slots
  PSP_ENVIRONMENT = 0x2C,
  PSP_HANDLE_COUNT = 0x32,
  PSP_HANDLE_TABLE = 0x34,  // far pointer to the slots
  PSP_PREVIOUS = 0x38,
  PSP_DOS_CALL = 0x50,      // int 21h, retf
  PSP_FCB1 = 0x5C,
  PSP_FCB2 = 0x6C,
  PSP_TAIL_LENGTH = 0x80,
  PSP_TAIL = 0x81,
};

// Reads and checks the header: signature, a load image inside the file that
// starts after the header, and a relocation table inside the file.
Result<MzHeader> read_mz_header(std::span<const uint8_t> file);

struct LoadedProgram {
  uint16_t psp;
  uint16_t environment;
  uint16_t load_segment;  // where the load image starts
  uint16_t cs, ip, ss, sp;
};

// `environment` is the whole block: the strings, the empty one that closes
// them, the count word and the program's path. `command_tail` is stored as
// DOS stores what follows the program's name, usually with a leading space.
Result<LoadedProgram> load_mz_program(std::span<const uint8_t> file, std::span<const uint8_t> environment,
                                      const std::string& command_tail, GuestMemory& memory, MemoryArena& arena);

}  // namespace sfx
