/*
 * Supplies the emulated machine's keys behind the KeySource interface, from a script string, from
 * redirected standard input read byte by byte with getchar, or from a terminal put into raw mode.
 * standard_input_keys chooses the terminal reader when standard input is a terminal and the stream
 * reader otherwise. Script and stream input share script_key, which turns a line feed into Enter.
 * The terminal reader maps Carriage Return and line feed to Enter and byte 127 to 8. It turns a
 * recognised escape sequence into two keys, 0 on this call and the scan code queued in pending_
 * for the next one, and restores the saved terminal settings when it is destroyed.
 */
#include "host/dos_machine/emulated_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace sfx {
namespace {

constexpr uint8_t ENTER = 13;
constexpr uint8_t ESC = 27;

// getchar's EOF is negative, so a negative byte ends the input for good.
std::optional<uint8_t> script_key(int byte) {
  if (byte < 0) return std::nullopt;
  return byte == '\n' ? ENTER : static_cast<uint8_t>(byte);
}

class StreamKeys : public KeySource {
 public:
  std::optional<uint8_t> next_key() override { return script_key(std::getchar()); }
  void discard_typeahead() override {}
};

// DOS scan codes of the keys a terminal sends as escape sequences.
uint8_t scan_code_of(const std::string& sequence) {
  static const struct {
    const char* sequence;
    uint8_t code;
  } KEYS[] = {{"[A", 72}, {"[B", 80}, {"[C", 77}, {"[D", 75}, {"[H", 71}, {"[F", 79},
              {"[2~", 82}, {"[3~", 83}, {"[5~", 73}, {"[6~", 81}, {"OP", 59}, {"OQ", 60},
              {"OR", 61}, {"OS", 62}, {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66},
              {"[20~", 67}, {"[21~", 68}};
  for (const auto& key : KEYS)
    if (sequence == key.sequence) return key.code;
  return 0;
}

class TerminalKeys : public KeySource {
 public:
  TerminalKeys() {
    tcgetattr(STDIN_FILENO, &saved_);
    termios raw = saved_;
    // Without ICANON bytes arrive without waiting for a whole line. Without ECHO typed keys are
    // not printed over the program's output. Without ISIG Ctrl+C reaches the program as byte 3
    // instead of raising a signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    // With ICRNL off, Enter still arrives as Carriage Return. With IXON off, Ctrl+S and Ctrl+Q
    // reach the program instead of pausing output.
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
    // Each read blocks until at least one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~TerminalKeys() override { tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }

  std::optional<uint8_t> next_key() override {
    if (!pending_.empty()) {
      const uint8_t key = pending_.front();
      pending_.pop_front();
      return key;
    }
    const int byte = read_byte(-1);
    if (byte < 0) return std::nullopt;
    if (byte == 127) return 8;
    if (byte == '\r' || byte == '\n') return ENTER;
    if (byte != ESC) return static_cast<uint8_t>(byte);
    // A lone Esc, or the start of a key's escape sequence.
    std::string sequence;
    // Gathers bytes that each arrive within 30 ms and stops at a letter or '~' once two bytes are
    // in. "[A" ends at 'A', "[15~" at '~', and "OP" at 'P'. The size check keeps the leading 'O'
    // from ending the sequence by itself.
    for (int next; (next = read_byte(30)) >= 0;) {
      sequence += static_cast<char>(next);
      if (sequence.size() > 1 && (std::isalpha(next) || next == '~')) break;
    }
    if (sequence.empty()) return ESC;
    // A sequence missing from the table queues scan code 0. The 0 returned now is the extended-key
    // prefix, and the scan code follows on the next call.
    pending_.push_back(scan_code_of(sequence));
    return 0;
  }

  void discard_typeahead() override {
    pending_.clear();
    // Drops keys already queued here and bytes the terminal received but nobody has read yet.
    tcflush(STDIN_FILENO, TCIFLUSH);
  }

 private:
  // A byte, or -1 at the end of input or when none came within `timeout_ms`.
  static int read_byte(int timeout_ms) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    // A negative timeout skips poll, so read blocks until a byte or end of input.
    if (timeout_ms >= 0 && poll(&fd, 1, timeout_ms) <= 0) return -1;
    unsigned char c;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
  }

  termios saved_{};
  std::deque<uint8_t> pending_;
};

}  // namespace

std::optional<uint8_t> ScriptedKeys::next_key() {
  if (next_ >= script_.size()) return std::nullopt;
  // Going through unsigned char keeps bytes of 0x80 and above from turning negative and being
  // taken for the end of input.
  return script_key(static_cast<unsigned char>(script_[next_++]));
}

std::unique_ptr<KeySource> standard_input_keys() {
  if (isatty(STDIN_FILENO)) return std::make_unique<TerminalKeys>();
  return std::make_unique<StreamKeys>();
}

}  // namespace sfx
