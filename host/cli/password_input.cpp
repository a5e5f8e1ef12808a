/*
 * Gets passwords. read_password_file takes the first line of a file within the password bound.
 * prompt_password asks on the terminal through Terminal, which turns echo off for one line and
 * restores the settings afterwards, also when a signal arrives. password_word_fault scans the
 * command words for a value given to --password, which takes none.
 */
#include "host/cli/password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "host/util/input_limits.h"
#include "host/util/signal_cleanup.h"

namespace sfx {
namespace {

// The terminal the password is typed on, closed on every way out.
class Terminal {
 public:
  // /dev/tty reaches the terminal even when standard input or output is redirected. O_NOCTTY keeps
  // it from becoming the controlling terminal, and O_CLOEXEC keeps it out of child programs.
  Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // True only when the open succeeded and the descriptor is a terminal.
  bool open() const { return fd_ >= 0 && isatty(fd_); }
  void say(const std::string& text) const {
    // write may write only part of the text, so the loop continues from where it stopped. An error
    // or a zero write ends it silently.
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // A line typed without echo, read with the bound of a password file's line.
  Result<std::string> line_without_echo(const std::string& prompt) const {
    termios saved{};
    const bool settings = tcgetattr(fd_, &saved) == 0;
    if (settings) {
      // The saved settings are registered before echo is turned off, so a signal while the
      // password is typed restores them. forget_terminal drops that registration once the settings
      // are back.
      restore_terminal_on_signal(fd_, saved);
      termios quiet = saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      // Canonical mode makes read wait for a whole line and lets the line be edited before Enter.
      quiet.c_lflag |= ICANON;
      tcsetattr(fd_, TCSAFLUSH, &quiet);  // keys typed before the prompt are not taken
    }
    say(prompt);  // once echo is off, so that whatever is typed after it is taken and unseen
    std::string line;
    bool ended = false;
    // The loop stops at MAX_PASSWORD_LINE_BYTES bytes, so an accepted line has fewer bytes than
    // that before its newline. A line reaching the bound is refused as too long.
    for (char c; line.size() < MAX_PASSWORD_LINE_BYTES;) {
      const ssize_t n = ::read(fd_, &c, 1);
      // End of input or a read error ends the line without a newline and is reported as "no
      // password given".
      if (n <= 0) break;
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(c);
    }
    if (settings) {
      tcsetattr(fd_, TCSAFLUSH, &saved);
      forget_terminal();
    }
    say("\n");
    if (!ended && line.size() >= MAX_PASSWORD_LINE_BYTES)
      return Error{"the password typed is longer than " + std::to_string(MAX_PASSWORD_LINE_BYTES) + " bytes"};
    if (!ended) return Error{"no password given"};
    // A CR before the newline is removed, e.g. from a terminal that sends CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  int fd_;
};

}  // namespace

Result<InputLine> read_password_file(const std::string& path) {
  return read_first_line(path, MAX_PASSWORD_LINE_BYTES, "the password file");
}

Result<std::string> prompt_password(const std::string& prompt, bool confirm) {
  const Terminal terminal;
  if (!terminal.open())
    return Error{"a password is needed, but there is no terminal to ask it on: give --password-file FILE (- for "
                 "standard input)"};
  auto first = terminal.line_without_echo(prompt);
  if (!first) return first;
  if (confirm) {
    auto again = terminal.line_without_echo("Type it again: ");
    if (!again) return again;
    // The confirmation must match byte for byte.
    if (*again != *first) return Error{"the two passwords differ"};
  }
  return *first;
}

std::optional<std::string> password_word_fault(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    // Words after "--" are operands, so nothing after it is taken as a password.
    if (words[i] == "--") return std::nullopt;
    if (words[i].rfind("--password=", 0) == 0)
      return "--password takes no value; passwords are never taken on the command line (they would show in the "
             "list of processes): --password asks on the terminal, --password-file FILE reads one";
    if (words[i] != "--password" || i + 1 == words.size()) continue;
    const std::string& next = words[i + 1];
    // An empty word or one that starts with a dash is not a value, so the scan goes on.
    if (next.empty() || next[0] == '-') continue;
    std::error_code error;
    // A word that names an existing file is an operand such as an image, not a password.
    if (std::filesystem::exists(next, error)) return std::nullopt;
    // The word is not repeated: it may be the password.
    return "the word after --password names no file; passwords are never taken on the command line (they would "
           "show in the list of processes): --password asks on the terminal, --password-file FILE reads one";
  }
  return std::nullopt;
}

}  // namespace sfx
