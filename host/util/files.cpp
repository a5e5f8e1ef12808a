#include "host/util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/util/signal_cleanup.h"

namespace sfx {
namespace {

std::string system_error_text() { return std::strerror(errno); }

std::string shown_input_name(const std::string& name) {
  return is_standard_stream(name) ? "standard input" : name;
}

FileId id_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// An open input, closed when done unless it is standard input.
class InputDescriptor {
 public:
  explicit InputDescriptor(const std::string& name)
      : fd_(is_standard_stream(name) ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)),
        owned_(!is_standard_stream(name)) {}
  ~InputDescriptor() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  InputDescriptor(const InputDescriptor&) = delete;
  InputDescriptor& operator=(const InputDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Opens `name` and checks that it can be read as a file: not a folder.
Result<struct stat> open_input(const std::string& name, const InputDescriptor& input) {
  if (input.fd() < 0) return Error{"cannot read " + shown_input_name(name) + ": " + system_error_text()};
  struct stat st{};
  if (fstat(input.fd(), &st) != 0) return Error{"cannot read " + shown_input_name(name) + ": " + system_error_text()};
  if (S_ISDIR(st.st_mode)) return Error{shown_input_name(name) + " is a directory, not a file"};
  return st;
}

ssize_t read_some(int fd, uint8_t* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

Status write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{system_error_text()};
    if (n == 0) return Error{"nothing could be written"};
    done += static_cast<size_t>(n);
  }
  return ok_status();
}

// What lies under a name that is not a regular file.
const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "something other than a regular file";
}

// Why a file of this kind is never written, said to whoever named it.
std::string refused_kind(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link: not written (name the file it points to instead)";
  if (S_ISBLK(mode)) return "is a block device: real drives are not written by this command";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file: not written (give - to write to standard output)";
  if (S_ISDIR(mode)) return "is a directory: give a file name";
  return std::string("is ") + kind_of(mode) + ", not a regular file: not written";
}

// One output: `name` relative to the open folder `folder` (AT_FDCWD for a
// name given by the user), and how messages call it.
struct OutputTarget {
  int folder;
  std::string name;
  std::string shown;
  bool in_tree;  // one of many names chosen by a diskette, not by the user

  // The folder the name lies in, relative to `folder`.
  std::string parent() const {
    const std::filesystem::path path(name);
    return path.has_parent_path() ? path.parent_path().string() : ".";
  }
};

// Whether the target may be written; `existing` gets what lies there now, if
// anything.
Status check_target(const OutputTarget& t, const OutputRules& rules, std::optional<struct stat>& existing) {
  struct stat st{};
  if (fstatat(t.folder, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Error{"cannot write " + t.shown + ": " + system_error_text()};
    const std::string folder = t.parent();
    struct stat folder_status{};
    if (fstatat(t.folder, folder.c_str(), &folder_status, 0) != 0)
      return Error{"cannot write " + t.shown + ": " + system_error_text()};
    if (!S_ISDIR(folder_status.st_mode))
      return Error{"cannot write " + t.shown + ": " + folder + " is not a directory"};
    if (faccessat(t.folder, folder.c_str(), W_OK | X_OK, 0) != 0)
      return Error{"cannot write " + t.shown + ": " + system_error_text()};
    existing.reset();
    return ok_status();
  }
  if (!S_ISREG(st.st_mode)) {
    if (t.in_tree) return Error{t.shown + " is " + kind_of(st.st_mode) + ", not a regular file: left as it is"};
    return Error{t.shown + " " + refused_kind(st.st_mode)};
  }
  for (const FileId& input : rules.inputs)
    if (input == id_of(st)) return Error{t.shown + " is an input of this command: not written"};
  if (!rules.replace) return Error{t.shown + " exists already; use --force to replace it"};
  existing = st;
  return ok_status();
}

Status check_standard_output() {
  struct stat st{};
  if (fstat(STDOUT_FILENO, &st) != 0) return Error{"cannot write to standard output: " + system_error_text()};
  if (S_ISBLK(st.st_mode)) return Error{"standard output is a block device: real drives are not written by this command"};
  if (isatty(STDOUT_FILENO))
    return Error{"standard output is a terminal: redirect it to a file or a pipe, or give a file name"};
  return ok_status();
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Moves the finished temporary file to the target's name; without `replace`,
// only if the name is still free.
Status move_into_place(const OutputTarget& t, const std::string& temporary, bool replace) {
  const int folder = t.folder;
  if (replace) {
    if (renameat(folder, temporary.c_str(), folder, t.name.c_str()) != 0)
      return Error{"cannot write " + t.shown + ": " + system_error_text()};
    return ok_status();
  }
  const std::string taken = t.shown + " exists already; use --force to replace it";
#ifdef RENAME_NOREPLACE  // a C library without it (the web build's) takes the hard link below
  if (renameat2(folder, temporary.c_str(), folder, t.name.c_str(), RENAME_NOREPLACE) == 0) return ok_status();
  if (errno == EEXIST) return Error{taken};
  if (errno != EINVAL && errno != ENOSYS) return Error{"cannot write " + t.shown + ": " + system_error_text()};
#endif
  // A file system without the no-replace rename: a hard link fails as well
  // when the name has been taken meanwhile.
  if (linkat(folder, temporary.c_str(), folder, t.name.c_str(), 0) != 0) {
    if (errno == EEXIST) return Error{taken};
    return Error{"cannot write " + t.shown + ": " + system_error_text()};
  }
  unlinkat(folder, temporary.c_str(), 0);
  return ok_status();
}

void sync_folder(const OutputTarget& t) {
  const int fd = openat(t.folder, t.parent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename reaches the disk too; a failure here loses nothing
  ::close(fd);
}

// ".NAME.x7Gq2p" beside the target: hidden, and short enough for any name
// the folder can hold.
std::string temporary_name(const OutputTarget& t) {
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::filesystem::path path(t.name);
  std::string base = "." + path.filename().string().substr(0, 240) + ".";
  for (int i = 0; i < 6; ++i) base += LETTERS[random() % (sizeof LETTERS - 1)];
  return path.has_parent_path() ? (path.parent_path() / base).string() : base;
}

// A temporary file that is removed unless it is kept, on a signal as well.
class TemporaryFile {
 public:
  explicit TemporaryFile(const OutputTarget& target) : folder_(target.folder) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      path_ = temporary_name(target);
      SignalBlock hold;
      fd_ = openat(folder_, path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) slot_ = remember_temporary_file(path_.c_str(), folder_);
      if (fd_ < 0 && errno != EEXIST) break;
    }
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && fd_ != -1) unlinkat(folder_, path_.c_str(), 0);
    forget_temporary_file(slot_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file; false (errno set) when the data did not reach the disk.
  bool close() {
    const int fd = fd_;
    fd_ = -2;  // closed, but still to be removed unless kept
    return ::close(fd) == 0;
  }
  void keep() { kept_ = true; }

 private:
  int folder_;
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
  bool kept_ = false;
};

// The one way every output file is written: into a temporary file beside it,
// flushed to the disk, then renamed to its name.
Status write_target(const OutputTarget& t, std::span<const uint8_t> bytes, const OutputRules& rules,
                    const std::optional<timespec>& modified) {
  std::optional<struct stat> existing;
  if (Status allowed = check_target(t, rules, existing); !allowed) return allowed;

  TemporaryFile temporary(t);
  if (!temporary.created()) return Error{"cannot write " + t.shown + ": " + system_error_text()};
  if (Status written = write_all(temporary.fd(), bytes); !written)
    return Error{"cannot write " + t.shown + ": " + written.error()};
  // A replaced file keeps its permissions; a new one gets the usual ones.
  fchmod(temporary.fd(), existing ? (existing->st_mode & 07777) : new_file_mode());
  if (modified) {
    const timespec times[2] = {*modified, *modified};
    futimens(temporary.fd(), times);
  }
  if (fsync(temporary.fd()) != 0 || !temporary.close())
    return Error{"cannot write " + t.shown + ": " + system_error_text()};

  // The name may have changed hands while the data was written.
  std::optional<struct stat> now;
  if (Status still = check_target(t, rules, now); !still) return still;
  if (Status moved = move_into_place(t, temporary.path(), rules.replace); !moved) return moved;
  temporary.keep();
  sync_folder(t);
  return ok_status();
}

}  // namespace

std::optional<FileId> regular_file_id(const std::string& name) {
  struct stat st{};
  if (is_standard_stream(name) || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return id_of(st);
}

Result<InputFile> read_input(const std::string& name, InputLimit limit) {
  return read_input(name, 0, [&](std::span<const uint8_t>) -> Result<InputLimit> { return limit; });
}

Result<InputFile> read_input(const std::string& name, size_t probe,
                             const std::function<Result<InputLimit>(std::span<const uint8_t>)>& limit_of_start) {
  const InputDescriptor input(name);
  auto status = open_input(name, input);
  if (!status) return Error{status.error()};
  const bool regular = S_ISREG(status->st_mode);
  InputFile file;
  if (regular) {
    file.id = id_of(*status);
    file.modified = static_cast<int64_t>(status->st_mtime);
  }
  size_t used = 0;
  bool ended = false;
  file.bytes.resize(probe);
  while (used < probe && !ended) {
    const ssize_t n = read_some(input.fd(), file.bytes.data() + used, probe - used);
    if (n < 0) return Error{"cannot read " + shown_input_name(name) + ": " + system_error_text()};
    if (n == 0) ended = true;
    used += static_cast<size_t>(n);
  }
  auto limit = limit_of_start(std::span(file.bytes.data(), used));
  if (!limit) return Error{limit.error()};
  const std::string too_large = shown_input_name(name) + " is larger than " + limit->what + " can be (" +
                                std::to_string(limit->max_bytes) + " bytes)";
  if ((regular && static_cast<uint64_t>(status->st_size) > limit->max_bytes) || used > limit->max_bytes)
    return Error{too_large};
  if (regular) file.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(status->st_size, limit->max_bytes)) + 1);
  // One byte beyond the limit tells a file of exactly the limit from a larger one.
  const size_t most = static_cast<size_t>(limit->max_bytes) + 1;
  while (!ended) {
    if (used == file.bytes.size()) file.bytes.resize(std::min(most, std::max<size_t>(used * 2, 65536)));
    const ssize_t n = read_some(input.fd(), file.bytes.data() + used, file.bytes.size() - used);
    if (n < 0) return Error{"cannot read " + shown_input_name(name) + ": " + system_error_text()};
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used > limit->max_bytes) return Error{too_large};
  }
  file.bytes.resize(used);
  return file;
}

Result<InputLine> read_first_line(const std::string& name, size_t max_bytes, const std::string& what) {
  const InputDescriptor input(name);
  auto status = open_input(name, input);
  if (!status) return Error{status.error()};
  const std::string shown = is_standard_stream(name) ? what + " (standard input)" : what + " " + name;
  InputLine line;
  if (S_ISREG(status->st_mode)) line.id = id_of(*status);
  std::string bytes;
  bool ended = false;
  // Byte by byte from anything but a regular file, so that what follows the
  // line stays for whoever reads on.
  const size_t step = S_ISREG(status->st_mode) ? max_bytes + 1 : 1;
  std::vector<uint8_t> buffer(step);
  while (!ended && bytes.size() <= max_bytes) {
    const ssize_t n = read_some(input.fd(), buffer.data(), buffer.size());
    if (n < 0) return Error{"cannot read " + shown + ": " + system_error_text()};
    if (n == 0) break;
    for (ssize_t i = 0; i < n && !ended; ++i) {
      if (buffer[static_cast<size_t>(i)] == '\n') ended = true;
      else bytes.push_back(static_cast<char>(buffer[static_cast<size_t>(i)]));
    }
  }
  if (bytes.size() + (ended ? 1 : 0) > max_bytes)
    return Error{"the first line of " + shown + " is longer than " + std::to_string(max_bytes) + " bytes"};
  if (!ended && bytes.empty()) return Error{shown + " is empty"};
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  line.text = std::move(bytes);
  return line;
}

Status check_output(const std::string& name, const OutputRules& rules) {
  if (is_standard_stream(name)) return check_standard_output();
  std::optional<struct stat> existing;
  return check_target(OutputTarget{AT_FDCWD, name, name, false}, rules, existing);
}

Status write_output(const std::string& name, std::span<const uint8_t> bytes, const OutputRules& rules) {
  if (is_standard_stream(name)) {
    if (Status usable = check_standard_output(); !usable) return usable;
    if (Status written = write_all(STDOUT_FILENO, bytes); !written)
      return Error{"cannot write to standard output: " + written.error()};
    return ok_status();
  }
  return write_target(OutputTarget{AT_FDCWD, name, name, false}, bytes, rules, std::nullopt);
}

Status write_output_at(int folder, const std::string& name, const std::string& shown, std::span<const uint8_t> bytes,
                       const OutputRules& rules, const std::optional<timespec>& modified) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Error{"cannot write " + shown + ": not a name inside the folder"};
  return write_target(OutputTarget{folder, name, shown, true}, bytes, rules, modified);
}

}  // namespace sfx
