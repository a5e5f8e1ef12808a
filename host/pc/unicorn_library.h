// The CPU emulator library (Unicorn) that runs a file's own program. It is
// loaded when `run` first needs it, not linked: linked, its loading and
// relocation cost every command of sfxdisk some 17 million instructions and
// 6 MB of memory, though only `run` without --host-build uses it. unicorn.h
// gives the types and constants at compile time; the functions the PC calls
// come through this table.
#pragma once
#include <unicorn/unicorn.h>

#include "host/util/result.h"

namespace sfx {

struct UnicornLibrary {
  decltype(&uc_open) open;
  decltype(&uc_close) close;
  decltype(&uc_strerror) strerror;
  decltype(&uc_mem_map_ptr) mem_map_ptr;
  decltype(&uc_hook_add) hook_add;
  decltype(&uc_ctl) ctl;
  decltype(&uc_reg_read) reg_read;
  decltype(&uc_reg_write) reg_write;
  decltype(&uc_reg_read_batch) reg_read_batch;
  decltype(&uc_reg_write_batch) reg_write_batch;
  decltype(&uc_emu_start) emu_start;
  decltype(&uc_emu_stop) emu_stop;
};

// The library of Debian's libunicorn2 package.
inline constexpr const char* UNICORN_LIBRARY_FILE = "libunicorn.so.2";

// Loads the library `file` and looks up every function of the table; the
// error is one line that names the library and what went wrong.
Result<UnicornLibrary> load_unicorn_library(const char* file);

// UNICORN_LIBRARY_FILE, loaded on the first call and kept to the end of the
// process.
Result<const UnicornLibrary*> unicorn_library();

}  // namespace sfx
