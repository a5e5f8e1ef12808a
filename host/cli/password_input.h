// Passwords never come as command-line values (they would show in process
// lists): they are typed without echo, or read from a file or standard input.
#pragma once
#include <string>

#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

// The first line of `path` ("-" for standard input), without its line end.
Result<InputLine> read_password_file(const std::string& path);

// Asks on the terminal without echo; `confirm` asks a second time and
// compares. Fails when standard input is not a terminal. Ctrl-C leaves the
// terminal as it was.
Result<std::string> prompt_password(const std::string& prompt, bool confirm);

}  // namespace sfx
