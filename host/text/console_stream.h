// The DOS program's console output on a Linux terminal: its code page 437
// bytes pass on as UTF-8, as the DOS screen would draw them.
#pragma once
#include <streambuf>

namespace sfx {

class Cp437ConsoleBuffer : public std::streambuf {
 public:
  explicit Cp437ConsoleBuffer(std::streambuf* terminal) : terminal_(terminal) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override { return terminal_->pubsync(); }

 private:
  std::streambuf* terminal_;
};

}  // namespace sfx
