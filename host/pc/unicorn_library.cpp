/*
 * Loads the Unicorn shared library at run time with dlopen and fills a table of function pointers
 * by name. Any failure becomes one message that names the library and the first missing function.
 * unicorn_library keeps its result in a function-local static, so every caller shares the same
 * table or the same error.
 */
#include "host/pc/unicorn_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace sfx {

Result<UnicornLibrary> load_unicorn_library(const char* file) {
  const std::string cannot = "the CPU emulator library cannot be loaded";
  // RTLD_NOW resolves all symbols at once, so a broken library fails here rather than during a
  // run.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return Error{cannot + ": " + (why ? why : file) +
                 " (Debian's package libunicorn2 has it; --host-build does without)"};
  }
  UnicornLibrary u{};
  const char* missing = nullptr;
  // Every name is looked up, but only the first one missing is reported.
  const auto need = [&](const char* name, auto& function) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    if (function == nullptr && missing == nullptr) missing = name;
  };
  need("uc_open", u.open);
  need("uc_close", u.close);
  need("uc_strerror", u.strerror);
  need("uc_mem_map_ptr", u.mem_map_ptr);
  need("uc_hook_add", u.hook_add);
  need("uc_ctl", u.ctl);
  need("uc_reg_read", u.reg_read);
  need("uc_reg_write", u.reg_write);
  need("uc_reg_read_batch", u.reg_read_batch);
  need("uc_reg_write_batch", u.reg_write_batch);
  need("uc_emu_start", u.emu_start);
  need("uc_emu_stop", u.emu_stop);
  if (missing != nullptr) {
    // Closed only on failure; once the table is returned, its pointers need the library to stay
    // loaded.
    dlclose(library);
    return Error{cannot + ": " + file + " has no function " + missing};
  }
  // Kept open: the process may run programs until it ends.
  return u;
}

Result<const UnicornLibrary*> unicorn_library() {
  static const Result<UnicornLibrary> loaded = load_unicorn_library(UNICORN_LIBRARY_FILE);
  if (!loaded) return Error{loaded.error()};
  return &*loaded;
}

}  // namespace sfx
