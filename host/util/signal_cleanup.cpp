/*
 * Holds everything a SIGINT, SIGTERM or SIGHUP handler must undo in fixed static storage:
 * temporary file and folder slots, saved terminal settings, and a note kept in two buffers.
 * Callers fill an entry and only then set its flag with release ordering, and the handler reads
 * the flag with acquire ordering, so it acts only on entries that are complete. The handler and
 * end_by_signal share clean_up and reraise, so both remove the same files, restore the terminal,
 * write the note, and then end the process by the signal under its default action.
 */
#include "host/util/signal_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace sfx {
namespace {

// With all 16 slots taken, a registration returns -1 and that file is not removed on a signal.
constexpr int TEMPORARY_SLOTS = 16;
// The size includes the terminating NUL, so a path must be at most 4,095 bytes long.
constexpr size_t MAX_PATH_BYTES = 4096;
constexpr size_t MAX_NOTE_BYTES = 2048;
constexpr int CLEANED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// `taken` claims a slot for one caller; `armed` is set only after the other fields are written,
// and it is cleared before `taken`.
struct TemporarySlot {
  std::atomic<bool> taken{false};  // owned by a caller
  std::atomic<bool> armed{false};  // `path` is complete: the handler may remove it
  // The open folder that `path` is relative to, passed to unlinkat.
  int folder = AT_FDCWD;
  bool is_folder = false;
  char path[MAX_PATH_BYTES];
};
TemporarySlot temporary_slots[TEMPORARY_SLOTS];

std::atomic<bool> terminal_armed{false};
int terminal_fd = -1;
termios terminal_settings{};

// Two buffers: the note is written into the one the handler does not read,
// then the handler is pointed at it.
struct Note {
  char text[MAX_NOTE_BYTES];
  size_t length = 0;
};
Note notes[2];
std::atomic<int> current_note{-1};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free flags");

// Retries a write interrupted by a signal, and gives up without a word on any other error or on a
// write of zero bytes, since a handler can do nothing more.
void write_all(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void clean_up() {
  // Files go in the first pass and folders in the second, because AT_REMOVEDIR removes only an
  // empty folder: a folder goes only after the registered files it holds.
  for (bool folders : {false, true})
    for (TemporarySlot& slot : temporary_slots)
      if (slot.armed.load(std::memory_order_acquire) && slot.is_folder == folders)
        ::unlinkat(slot.folder, slot.path, folders ? AT_REMOVEDIR : 0);
  if (terminal_armed.load(std::memory_order_acquire)) tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
  const int note = current_note.load(std::memory_order_acquire);
  if (note >= 0) write_all(STDERR_FILENO, notes[note].text, notes[note].length);
}

// During the handler the signal is blocked, so the default action is restored and the signal
// unblocked before it is raised; it is then delivered at once and ends the process.
void reraise(int signal) {
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal);
}

void on_signal(int signal) {
  // errno is saved because the handler's calls may change the value the interrupted code is using.
  const int saved_errno = errno;
  clean_up();
  reraise(signal);
  errno = saved_errno;  // not reached: the default action ends the process
}

}  // namespace

void install_signal_cleanup() {
  for (int signal : CLEANED_SIGNALS) {
    struct sigaction previous{};
    sigaction(signal, nullptr, &previous);
    // A signal ignored at start, as under nohup, stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // All three signals are blocked while the handler runs, so a second one cannot interrupt a
    // cleanup already under way.
    for (int other : CLEANED_SIGNALS) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

int remember_temporary(const char* path, int folder, bool is_folder) {
  // A path that would not fit with its NUL is refused with -1 instead of being cut short.
  if (std::strlen(path) >= MAX_PATH_BYTES) return -1;
  for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
    TemporarySlot& slot = temporary_slots[i];
    // exchange claims the slot atomically; a slot already taken is skipped.
    if (slot.taken.exchange(true)) continue;
    std::strcpy(slot.path, path);
    slot.folder = folder;
    slot.is_folder = is_folder;
    // Release ordering publishes the path, folder and kind before the handler may read them.
    slot.armed.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

int remember_temporary_file(const char* path, int folder) { return remember_temporary(path, folder, false); }

int remember_temporary_folder(const char* path) { return remember_temporary(path, AT_FDCWD, true); }

// Out-of-range slots, such as the -1 of a failed registration, are ignored.
void forget_temporary_file(int slot) {
  if (slot < 0 || slot >= TEMPORARY_SLOTS) return;
  // Disarming before freeing means the handler stops using the path before another caller can
  // claim the slot and write over it.
  temporary_slots[slot].armed.store(false, std::memory_order_release);
  temporary_slots[slot].taken.store(false, std::memory_order_release);
}

void restore_terminal_on_signal(int fd, const termios& settings) {
  // Disarmed while the descriptor and settings change, so the handler never restores half-written
  // settings.
  terminal_armed.store(false, std::memory_order_release);
  terminal_fd = fd;
  terminal_settings = settings;
  terminal_armed.store(true, std::memory_order_release);
}

void forget_terminal() { terminal_armed.store(false, std::memory_order_release); }

void set_signal_note(std::string_view text) {
  if (text.empty()) {
    current_note.store(-1, std::memory_order_release);
    return;
  }
  // The text goes into the buffer the handler is not pointed at: with note 0 current it goes to 1;
  // with 1 current or none set, to 0.
  const int spare = current_note.load(std::memory_order_acquire) == 0 ? 1 : 0;
  Note& note = notes[spare];
  note.length = std::min(text.size(), MAX_NOTE_BYTES - 1);
  std::memcpy(note.text, text.data(), note.length);
  current_note.store(spare, std::memory_order_release);
}

void end_by_signal(int signal) {
  {
    SignalBlock hold;  // a real signal now would clean up a second time
    clean_up();
    // The note and terminal are cleared, so a signal held back by `hold` and delivered when it
    // ends does not write the note or restore the terminal a second time.
    set_signal_note({});
    forget_terminal();
  }
  reraise(signal);
  _exit(128 + signal);  // only if the signal could not end the process
}

SignalBlock::SignalBlock() {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : CLEANED_SIGNALS) sigaddset(&block, signal);
  // The previous mask is saved, and the destructor restores it exactly, so nested blocks leave the
  // outer block in force.
  sigprocmask(SIG_BLOCK, &block, &saved_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace sfx
