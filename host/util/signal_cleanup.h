// What SIGINT, SIGTERM and SIGHUP leave behind: nothing. The handler removes
// the temporary files registered here, gives the terminal its settings back,
// writes the note set for the moment, and then lets the signal end the
// process as it would have (so a shell sees 130 or 143).
//
// Everything the handler touches lives in fixed arrays written before it is
// armed, so that the handler only calls async-signal-safe functions.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <string_view>

namespace sfx {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (a signal ignored when
// the process started stays ignored) and ignores SIGXFSZ, so that a file-size
// limit shows as a write error instead of killing the process.
void install_signal_cleanup();

// Registers a temporary file for removal on a signal: `path` relative to the
// open folder `folder` (AT_FDCWD: the working folder), shorter than 4,096
// bytes; the folder must stay open while it is registered. Returns a slot for
// `forget_temporary_file`, or -1 when every slot is taken. Block the signals
// around creating the file and registering it (SignalBlock) so that no moment
// lies between the two.
int remember_temporary_file(const char* path, int folder = AT_FDCWD);
// The same for a temporary folder, removed after every file (so a folder
// holding only registered files goes too).
int remember_temporary_folder(const char* path);
void forget_temporary_file(int slot);

// While a terminal's settings are changed (no echo, raw keys), the handler
// restores `settings` on `fd`.
void restore_terminal_on_signal(int fd, const termios& settings);
void forget_terminal();

// A line the handler writes on standard error (at most 2,047 bytes; longer
// text is cut). Empty: none.
void set_signal_note(std::string_view text);

// Does what the handler does for `signal`, then ends the process by it: for a
// Ctrl-C that arrives as a key on a terminal in raw mode.
[[noreturn]] void end_by_signal(int signal);

// Holds SIGINT, SIGTERM and SIGHUP back while it lives.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace sfx
