#include "host/cli/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>

#include "host/util/input_limits.h"
#include "host/util/signal_cleanup.h"

namespace sfx {
namespace {

std::optional<std::string> read_line_without_echo(const std::string& prompt) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  restore_terminal_on_signal(STDIN_FILENO, saved);
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  forget_terminal();
  std::fprintf(stderr, "\n");
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

Result<InputLine> read_password_file(const std::string& path) {
  return read_first_line(path, MAX_PASSWORD_LINE_BYTES, "the password file");
}

Result<std::string> prompt_password(const std::string& prompt, bool confirm) {
  if (!isatty(STDIN_FILENO)) return Error{"a password is needed: give --password-file FILE (or - for standard input)"};
  auto first = read_line_without_echo(prompt);
  if (!first) return Error{"no password given"};
  if (confirm) {
    auto again = read_line_without_echo("Type it again: ");
    if (!again || *again != *first) return Error{"the two passwords differ"};
  }
  return *first;
}

}  // namespace sfx
