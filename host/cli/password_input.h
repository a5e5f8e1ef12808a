// Passwords never come as command-line values (they would show in process
// lists): they are typed without echo, or read from a file or standard input.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

// The first line of `path` ("-" for standard input), without its line end.
Result<InputLine> read_password_file(const std::string& path);

// Asks on the controlling terminal (/dev/tty) without echo, also when standard
// input is redirected; `confirm` asks a second time and compares. Fails with
// one line pointing at --password-file when there is no terminal. Ctrl-C
// leaves the terminal as it was.
Result<std::string> prompt_password(const std::string& prompt, bool confirm);

// `words` are the arguments after the command's name. --password is a flag:
// a word after it that is no option and names no existing file is most
// likely a password typed on the command line, which is refused.
std::optional<std::string> password_word_fault(const std::vector<std::string>& words);

}  // namespace sfx
