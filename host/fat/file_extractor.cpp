/*
 * Writes the entries of a FAT listing into a Linux folder, walking them in listing order and
 * creating each name with mkdirat or openat relative to the descriptor of its parent folder. An
 * Extractor keeps a stack of the entries the walk is inside. Before each entry it closes folders
 * until the entry's parent is on top, so it needs the listing to put each entry after its parent
 * and a folder's contents before the folder's next sibling. A folder's time is set only when it is
 * closed, after its contents were written. Every problem goes to the result's skipped list and the
 * walk goes on.
 */
#include "host/fat/file_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "common/dos_date_time.h"
#include "host/util/files.h"

namespace sfx {
namespace {

// Reads errno, so it must be called before any other call can change it.
std::string system_error_text() { return std::strerror(errno); }

// The diskette's time as a Linux time, when the words hold a real date.
std::optional<timespec> file_time(uint16_t date, uint16_t time) {
  // unpack_dos_date_time takes the time word first and the date word second, the reverse of this
  // function's parameters.
  const DosDateTime t = unpack_dos_date_time(time, date);
  if (!is_real_dos_date_time(t)) return std::nullopt;
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hours;
  local.tm_min = t.minutes;
  local.tm_sec = t.seconds;
  // With -1, mktime decides whether daylight saving applied, so the fields are read as local
  // wall-clock time. For example, with TZ=UTC, 1995-06-30 12:34:56 becomes 804515696.
  local.tm_isdst = -1;
  const time_t seconds = std::mktime(&local);
  // DOS dates begin in 1980, so -1 here can only mean that mktime failed; such an entry then keeps
  // no time at all rather than a wrong one.
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return timespec{seconds, 0};
}

// Sets both the access time and the modification time to the diskette's time. An unreal date
// leaves the times unchanged, and a failing futimens is ignored.
void set_time(int fd, const FatFile& f) {
  if (const auto when = file_time(f.date, f.time)) {
    const timespec times[2] = {*when, *when};
    futimens(fd, times);
  }
}

// What lies under a name that is not a folder.
std::string kind_at(int folder, const std::string& name) {
  // AT_SYMLINK_NOFOLLOW describes the link itself, so a link to a folder is reported as a symbolic
  // link.
  struct stat st{};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "something that cannot be looked at";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "something that is no folder";
}

class Extractor {
 public:
  // folder_fd_ and created_ have one slot for each listing entry, indexed like listing.files; only
  // folders ever get a descriptor.
  Extractor(std::span<const uint8_t> image, const FatListing& listing, const std::string& shown_prefix,
            const OutputRules& rules)
      : image_(image),
        listing_(listing),
        shown_prefix_(shown_prefix),
        rules_(rules),
        folder_fd_(listing.files.size(), -1),
        created_(listing.files.size(), false) {}

  // Closes whatever is still open if run stops early; a full run has already closed every folder
  // through close_folders_left(-1).
  ~Extractor() {
    for (int fd : folder_fd_)
      if (fd >= 0) ::close(fd);
  }
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Files are pushed onto open_ too; they hold no descriptor, so popping them later does nothing.
  void run(int out_fd) {
    out_fd_ = out_fd;
    for (size_t i = 0; i < listing_.files.size(); ++i) {
      const FatFile& f = listing_.files[i];
      close_folders_left(f.parent);
      open_.push_back(static_cast<int>(i));
      // A negative parent is the diskette's root, which is written straight into the output
      // folder.
      const int parent = f.parent < 0 ? out_fd_ : folder_fd_[static_cast<size_t>(f.parent)];
      if (parent < 0) continue;  // its folder was not written, and said so
      if (!f.name_fault.empty()) {
        skip(f, "not written: " + f.name_fault);
      } else if (!names_used_[f.parent].insert(f.name).second) {
        skip(f, "not written: an earlier entry of the same folder has the same name");
      } else if (f.is_folder) {
        make_folder(i, parent);
        // A folder with a damaged listing is still made and filled with what could be read. When
        // make_folder itself failed, its own skip line already gave the reason.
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
    // A folder that is not written takes its contents with it, because they find no open parent.
    // The first 11 characters, "not written", are swapped for a longer phrase: "not written: x"
    // becomes "not written (nor anything it holds): x".
    const bool nothing_inside = f.is_folder && why.rfind("not written", 0) == 0;
    const std::string said = nothing_inside ? "not written (nor anything it holds)" + why.substr(11) : why;
    result.skipped.push_back(f.path + ": " + said);
  }

  // Folders are finished once the walk leaves them: their time is set then,
  // after what they hold was written into them.
  void close_folders_left(int still_inside) {
    // Pops until still_inside is on top. -1 is never pushed, so close_folders_left(-1) closes
    // everything.
    while (!open_.empty() && open_.back() != still_inside) {
      const size_t i = static_cast<size_t>(open_.back());
      open_.pop_back();
      // Files, and folders that could not be opened, have no descriptor.
      if (folder_fd_[i] < 0) continue;
      // Only folders made in this run get the diskette's time; an existing folder keeps its own.
      if (created_[i]) set_time(folder_fd_[i], listing_.files[i]);
      ::close(folder_fd_[i]);
      folder_fd_[i] = -1;
    }
  }

  void make_folder(size_t i, int parent) {
    const FatFile& f = listing_.files[i];
    // An existing name is no error: it is opened below and must prove to be a real folder. Such a
    // folder is filled but not counted.
    if (mkdirat(parent, f.name.c_str(), 0777) == 0) {
      created_[i] = true;
      ++result.folders;
    } else if (errno != EEXIST) {
      return skip(f, "not written: " + system_error_text());
    }
    // With O_NOFOLLOW, a symbolic link fails with ELOOP, and with O_DIRECTORY, a non-folder fails
    // with ENOTDIR, so the walk never writes through a link.
    const int fd = openat(parent, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOTDIR && errno != ELOOP) return skip(f, "not written: " + system_error_text());
      return skip(f, "not written: " + shown_prefix_ + f.path + " is " + kind_at(parent, f.name) +
                         ", not a folder: left as it is");
    }
    folder_fd_[i] = fd;
  }

  void write_file(const FatFile& f, int parent) {
    const std::vector<uint8_t> bytes = read_fat_file(image_, listing_, f);
    const Status written =
        write_output_at(parent, f.name, shown_prefix_ + f.path, bytes, rules_, file_time(f.date, f.time));
    // A refused write keeps write_output_at's own message and adds nothing to the counts.
    if (!written) {
      result.skipped.push_back(written.error());
      return;
    }
    ++result.files;
    result.bytes += bytes.size();
  }

  std::span<const uint8_t> image_;
  const FatListing& listing_;
  std::string shown_prefix_;  // "DIR/", before a path on the diskette in messages
  OutputRules rules_;
  int out_fd_ = -1;
  std::vector<int> folder_fd_;  // open while the walk is inside the folder
  // True only for the folders that mkdirat made in this run.
  std::vector<bool> created_;
  std::vector<int> open_;       // the folders the walk is inside, innermost last
  // The names already taken in each folder, keyed by the folder's listing index, with -1 for the
  // root.
  std::map<int, std::set<std::string>> names_used_;
};

}  // namespace

Result<ExtractedFiles> extract_fat_files(std::span<const uint8_t> image, const FatListing& listing,
                                         const std::filesystem::path& out_dir, const OutputRules& rules) {
  std::error_code ec;
  // Also makes any missing parents; a folder that already exists is no error.
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return Error{"cannot make the folder " + out_dir.string() + ": " + ec.message()};
  const int out_fd = ::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out_fd < 0) return Error{"cannot open the folder " + out_dir.string() + ": " + system_error_text()};
  ExtractedFiles result;
  {
    // The folder is the user's own argument: shown as print_line shows every file argument.
    std::string shown_dir = out_dir.string();
    while (shown_dir.size() > 1 && shown_dir.back() == '/') shown_dir.pop_back();
    // Trailing slashes are trimmed, so both "out" and "out///" give the prefix "out/". A bare "/"
    // stays "/" rather than becoming "//".
    Extractor extractor(image, listing, shown_dir == "/" ? shown_dir : shown_dir + "/", rules);
    extractor.run(out_fd);
    // The Extractor's scope ends before out_fd is closed, so its destructor closes any folders
    // still open first.
    result = std::move(extractor.result);
  }
  ::close(out_fd);
  return result;
}

}  // namespace sfx
