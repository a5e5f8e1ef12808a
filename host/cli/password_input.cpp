#include "host/cli/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace sfx {
namespace {

std::string without_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<std::string> read_line_without_echo(const std::string& prompt) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::fprintf(stderr, "\n");
  if (!got) return std::nullopt;
  return without_line_end(line);
}

}  // namespace

Result<std::string> read_password_file(const std::string& path) {
  std::string line;
  if (path == "-") {
    if (!std::getline(std::cin, line) && line.empty()) return Error{"no password on standard input"};
    return without_line_end(line);
  }
  std::ifstream in(path);
  if (!in) return Error{"cannot read the password file " + path};
  if (!std::getline(in, line) && line.empty()) return Error{"the password file " + path + " is empty"};
  return without_line_end(line);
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
