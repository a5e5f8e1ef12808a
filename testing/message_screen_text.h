// For tests: what one message puts on the screen, expanded by the program's
// own show_message.
#pragma once
#include <memory>
#include <string>

#include "control/console.h"
#include "control/program_state.h"
#include "testing/fake_dos.h"

namespace sfx {

inline std::string message_screen_text(MessageId id) {
  FakeDos dos;
  auto s = std::make_unique<ProgramState>();
  s->dos = &dos;
  show_message(*s, id);
  return dos.screen;
}

}  // namespace sfx
