#include "host/fat/file_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "common/dos_date_time.h"

namespace sfx {
namespace {

std::string system_error_text() { return std::strerror(errno); }

// The temporary file being written, removed when a signal ends the run, so
// that an interrupted extraction leaves only whole files behind.
volatile sig_atomic_t pending_folder_fd = -1;
char pending_name[64];

extern "C" void remove_pending_file(int signal_number) {
  if (pending_folder_fd >= 0) unlinkat(pending_folder_fd, pending_name, 0);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class SignalCleanup {
 public:
  SignalCleanup() {
    struct sigaction action {};
    action.sa_handler = remove_pending_file;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(SIGNALS); ++i) sigaction(SIGNALS[i], &action, &saved_[i]);
  }
  ~SignalCleanup() {
    for (size_t i = 0; i < std::size(SIGNALS); ++i) sigaction(SIGNALS[i], &saved_[i], nullptr);
  }
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

 private:
  static constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3] {};
};

// The diskette's time as a Linux time, when the words hold a real date.
std::optional<timespec> file_time(uint16_t date, uint16_t time) {
  const DosDateTime t = unpack_dos_date_time(time, date);
  if (!is_real_dos_date_time(t)) return std::nullopt;
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hours;
  local.tm_min = t.minutes;
  local.tm_sec = t.seconds;
  local.tm_isdst = -1;
  const time_t seconds = std::mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return timespec{seconds, 0};
}

void set_time(int fd, const FatFile& f) {
  if (const auto when = file_time(f.date, f.time)) {
    const timespec times[2] = {*when, *when};
    futimens(fd, times);
  }
}

// Moves the finished temporary file to its name; without `replace` only
// when nothing has that name yet.
int move_into_place(int folder, const char* temp, const std::string& name, bool replace) {
  if (replace) return renameat(folder, temp, folder, name.c_str());
  if (renameat2(folder, temp, folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without no-replace renames: a hard link fails on an existing name too.
  if (linkat(folder, temp, folder, name.c_str(), 0) != 0) return -1;
  unlinkat(folder, temp, 0);
  return 0;
}

class Extractor {
 public:
  Extractor(std::span<const uint8_t> image, const FatListing& listing, bool replace)
      : image_(image), listing_(listing), replace_(replace), folder_fd_(listing.files.size(), -1),
        created_(listing.files.size(), false) {}

  ~Extractor() {
    for (int fd : folder_fd_)
      if (fd >= 0) ::close(fd);
  }
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  void run(int out_fd) {
    out_fd_ = out_fd;
    for (size_t i = 0; i < listing_.files.size(); ++i) {
      const FatFile& f = listing_.files[i];
      close_folders_left(f.parent);
      open_.push_back(static_cast<int>(i));
      const int parent = f.parent < 0 ? out_fd_ : folder_fd_[static_cast<size_t>(f.parent)];
      if (parent < 0) continue;  // its folder was not written, and said so
      if (!f.name_fault.empty()) {
        skip(f, "not written: " + f.name_fault);
      } else if (!names_used_[f.parent].insert(f.name).second) {
        skip(f, "not written: an earlier entry of the same folder has the same name");
      } else if (f.is_folder) {
        make_folder(i, parent);
        if (!f.problem.empty() && folder_fd_[i] >= 0) skip(f, "only partly written: " + f.problem);
      } else if (!f.problem.empty()) {
        skip(f, "not written: " + f.problem);
      } else {
        write_file(f, parent);
      }
    }
    close_folders_left(-1);
  }

  ExtractedFiles result;

 private:
  void skip(const FatFile& f, const std::string& why) {
    const bool nothing_inside = f.is_folder && why.rfind("not written", 0) == 0;
    result.skipped.push_back(f.path + ": " + why + (nothing_inside ? " (nor anything it holds)" : ""));
  }

  // Folders are finished once the walk leaves them: their time is set then,
  // after what they hold was written into them.
  void close_folders_left(int still_inside) {
    while (!open_.empty() && open_.back() != still_inside) {
      const size_t i = static_cast<size_t>(open_.back());
      open_.pop_back();
      if (folder_fd_[i] < 0) continue;
      if (created_[i]) set_time(folder_fd_[i], listing_.files[i]);
      ::close(folder_fd_[i]);
      folder_fd_[i] = -1;
    }
  }

  void make_folder(size_t i, int parent) {
    const FatFile& f = listing_.files[i];
    if (mkdirat(parent, f.name.c_str(), 0777) == 0) {
      created_[i] = true;
      ++result.folders;
    } else if (errno != EEXIST) {
      return skip(f, "not written: " + system_error_text());
    }
    const int fd = openat(parent, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const bool not_folder = errno == ENOTDIR || errno == ELOOP;
      const std::string why = not_folder ? "something that is no folder has its name" : system_error_text();
      return skip(f, "not written: " + why);
    }
    folder_fd_[i] = fd;
  }

  void write_file(const FatFile& f, int parent) {
    const std::vector<uint8_t> bytes = read_fat_file(image_, listing_, f);
    std::snprintf(pending_name, sizeof pending_name, ".sfxdisk-%ld-%zu.tmp", static_cast<long>(getpid()), ++temps_);
    pending_folder_fd = parent;
    const int fd = openat(parent, pending_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      pending_folder_fd = -1;
      return skip(f, "not written: " + system_error_text());
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    set_time(fd, f);
    const bool written = done == bytes.size() && fsync(fd) == 0;
    const std::string why = system_error_text();
    if (::close(fd) != 0 || !written) return discard_pending(f, written ? system_error_text() : why);
    if (move_into_place(parent, pending_name, f.name, replace_) != 0) {
      const int error = errno;
      return discard_pending(f, error == EEXIST ? "exists already, kept (use --force to replace it)"
                                                : std::strerror(error));
    }
    pending_folder_fd = -1;
    ++result.files;
    result.bytes += bytes.size();
  }

  void discard_pending(const FatFile& f, const std::string& why) {
    unlinkat(pending_folder_fd, pending_name, 0);
    pending_folder_fd = -1;
    skip(f, "not written: " + why);
  }

  std::span<const uint8_t> image_;
  const FatListing& listing_;
  bool replace_;
  int out_fd_ = -1;
  std::vector<int> folder_fd_;  // open while the walk is inside the folder
  std::vector<bool> created_;
  std::vector<int> open_;       // the folders the walk is inside, innermost last
  std::map<int, std::set<std::string>> names_used_;
  size_t temps_ = 0;
};

}  // namespace

Result<ExtractedFiles> extract_fat_files(std::span<const uint8_t> image, const FatListing& listing,
                                         const std::filesystem::path& out_dir, bool replace) {
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return Error{"cannot make the folder " + out_dir.string() + ": " + ec.message()};
  const int out_fd = ::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out_fd < 0) return Error{"cannot open the folder " + out_dir.string() + ": " + system_error_text()};
  ExtractedFiles result;
  {
    SignalCleanup cleanup;
    Extractor extractor(image, listing, replace);
    extractor.run(out_fd);
    result = std::move(extractor.result);
  }
  ::close(out_fd);
  return result;
}

}  // namespace sfx
