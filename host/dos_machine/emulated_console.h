// Where the emulated machine's keys come from: a terminal in raw mode, or the
// bytes of a script (redirected standard input, or a test's text).
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace sfx {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key code, or nothing when the input has ended.
  virtual std::optional<uint8_t> next_key() = 0;
  // Flush Buffer: drops keys typed ahead. DOS does nothing here when its input
  // is redirected, and neither do scripts.
  virtual void discard_typeahead() = 0;
};

// Keys from a script: every byte is one key code, except that a line feed is
// Enter (13), so that a script can be written one key per line.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::string script) : script_(std::move(script)) {}
  std::optional<uint8_t> next_key() override;
  void discard_typeahead() override {}

 private:
  std::string script_;
  size_t next_ = 0;
};

// Keys from standard input: a terminal is put into raw mode for the run
// (Backspace and Delete read as 8, cursor and function keys as 0 and their
// DOS scan code); anything else is read as a script.
std::unique_ptr<KeySource> standard_input_keys();

}  // namespace sfx
