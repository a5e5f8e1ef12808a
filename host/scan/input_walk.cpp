/*
 * Finds packed files in one input path, either as the file itself or as members of archives read
 * with libarchive, including archives inside archives. scan_input sniffs the file's first bytes.
 * An MZ program with a payload header is read whole and checked. Anything looks_like_archive
 * accepts is opened and handed to a Walk. One Walk holds the state shared across every nesting
 * level of the input: the deadline, the expanded-byte and member counts, a fatal-read flag, the
 * first reason reading was cut short, and the records found, which take_records sorts by path.
 * Nested archives are read into memory and walked one level deeper.
 */
#include "host/scan/input_walk.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/scan/packed_check.h"
#include "host/scan/packed_identification.h"
#include "host/text/grouped_number.h"
#include "host/util/input_limits.h"
#include "payload/mz_image.h"

namespace sfx {
namespace {

// Enough for the marks of every archive kind but ISO 9660 (at 32769).
constexpr size_t SNIFF_BYTES = 512;
// The ISO 9660 standard identifier "CD001" sits at this offset, past the system area.
constexpr uint64_t ISO_MARK_OFFSET = 32769;
constexpr size_t ISO_MARK_BYTES = 5;
constexpr size_t READ_CHUNK = 65536;
// An archive in an archive is read from memory; larger ones are reported.
constexpr uint64_t MAX_NESTED_ARCHIVE_BYTES = uint64_t{256} << 20;

bool starts_with(std::span<const uint8_t> bytes, std::string_view mark, size_t at = 0) {
  // Returns false when the bytes are too short to hold the mark at `at`, so short reads can be
  // passed in.
  return bytes.size() >= at + mark.size() && std::memcmp(bytes.data() + at, mark.data(), mark.size()) == 0;
}

bool ends_with_iso(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Lower-cases the tail so ".ISO" also counts.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".iso";
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

ArchivePtr new_reader() {
  // The unique_ptr frees the reader on every return path.
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  // A lone compressed file (a .gz of one file) is read as its one member.
  archive_read_support_format_raw(a.get());
  return a;
}

std::string archive_problem(archive* a) {
  const char* text = archive_error_string(a);
  // libarchive may give no error text; the fallback still gives a reason.
  return text ? text : "it is cut short or damaged";
}

class Walk {
 public:
  // The time bound starts when the Walk is made, so it covers the whole input, nested archives
  // included.
  Walk(const ScanSettings& settings, ScanCounters& counters, const std::atomic<bool>& stop)
      : settings_(settings),
        counters_(counters),
        stop_(stop),
        deadline_(std::chrono::steady_clock::now() + settings.limits.time_per_input) {}

  std::vector<ScanRecord> take_records() {
    // stable_sort keeps records with equal paths in the order they were found.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const ScanRecord& a, const ScanRecord& b) { return a.path < b.path; });
    return std::move(records_);
  }

  void unreadable(const std::string& path, const std::string& reason) {
    ScanRecord record;
    record.path = path;
    record.unreadable = reason;
    records_.push_back(std::move(record));
  }

  // A file whose header checks, but too large to be one `pack` makes: not read.
  void too_large(const std::string& path, uint64_t bytes) {
    // A file refused for size still counts as a hit, and as damaged.
    ++counters_.hits;
    ++counters_.damaged;
    unreadable(path, "a payload header follows its program, but it is larger than a packed diskette image can be (" +
                         grouped_number(bytes) + " bytes or more)");
  }

  void packed(const std::string& path, std::span<const uint8_t> bytes) {
    // A member over the limit is never handed to check_packed_file.
    if (bytes.size() > MAX_PACKED_FILE_BYTES) return too_large(path, bytes.size());
    ++counters_.hits;
    ScanRecord record = check_packed_file(path, bytes, settings_.passwords, settings_.keep_images);
    if (record.failed()) ++counters_.damaged;
    records_.push_back(std::move(record));
  }

  // Set once a bound of the whole input is broken or the scan is stopped: no
  // more is read of this input.
  bool ended() {
    if (stop_) return true;
    // Once set, the reason sticks, and every later call returns true without looking at the clock
    // again.
    if (!end_reason_ && std::chrono::steady_clock::now() > deadline_)
      end_reason_ = "took more than " + std::to_string(settings_.limits.time_per_input.count()) +
                    " seconds; the rest was not read";
    return end_reason_.has_value();
  }
  const std::optional<std::string>& end_reason() const { return end_reason_; }

  // Reads the current member's data onto `data` until it holds `want` bytes
  // or the member ends.
  Status read_member(archive* a, std::vector<uint8_t>& data, uint64_t want) {
    while (data.size() < want) {
      // Checked before each chunk, so a stop or the deadline interrupts a long member.
      if (ended()) return Error{end_reason_ ? *end_reason_ : "stopped"};
      const size_t have = data.size();
      // Reads at most 65536 bytes per call. With 512 held and want 32774, the first call asks for
      // 32262 bytes.
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - have, READ_CHUNK));
      data.resize(have + chunk);
      const la_ssize_t n = archive_read_data(a, data.data() + have, chunk);
      if (n < 0) {
        // The space reserved for this chunk is dropped, so data holds only bytes actually read.
        data.resize(have);
        // After ARCHIVE_FATAL the reader cannot go on, so walk_archive stops once this member
        // returns.
        if (n == ARCHIVE_FATAL) broken_ = true;
        return Error{"cannot be read: " + archive_problem(a)};
      }
      data.resize(have + static_cast<size_t>(n));
      // A zero read means the member ended before `want`; data is then shorter than asked, which
      // callers check.
      if (n == 0) break;
      expanded_ += static_cast<uint64_t>(n);
      counters_.bytes += static_cast<uint64_t>(n);
      // The count runs across all archives of this input, including nested ones read from memory,
      // so a bomb buried deeper meets the same bound.
      if (expanded_ > settings_.limits.archive_bytes) {
        end_reason_ = "expands to more than " + grouped_number(settings_.limits.archive_bytes) +
                      " bytes (a compression bomb, or raise --max-expanded); the rest was not read";
        return Error{*end_reason_};
      }
    }
    return ok_status();
  }

  void walk_archive(archive* a, const std::string& name, unsigned depth) {
    for (;;) {
      if (ended()) return;
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(a, &entry);
      if (r == ARCHIVE_EOF) return;
      if (r == ARCHIVE_RETRY) continue;
      // Results below ARCHIVE_WARN (failed or fatal) end the walk; a warning is read through.
      if (r < ARCHIVE_WARN) return unreadable(name, "cannot be read further: " + archive_problem(a));
      // Members are counted before the file-type test, so directories and links also count toward
      // the bound.
      if (++members_ > settings_.limits.archive_members) {
        end_reason_ = "holds more than " + grouped_number(settings_.limits.archive_members) +
                      " members (raise --max-members); the rest was not read";
        return;
      }
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      const char* raw_name = archive_entry_pathname_utf8(entry);
      // Falls back to the stored name when it cannot be given as UTF-8.
      if (!raw_name) raw_name = archive_entry_pathname(entry);
      // "!" joins archive and member: "a.zip!b.zip!GAME.EXE" for a program two levels down.
      const std::string path = name + "!" + (raw_name ? raw_name : "");
      scan_member(a, entry, path, depth);
      // After a fatal read the next header cannot be trusted, so the archive is noted unreadable
      // and left.
      if (broken_) return unreadable(name, "cannot be read further: " + archive_problem(a));
    }
  }

  void scan_member(archive* a, archive_entry* entry, const std::string& path, unsigned depth) {
    ++counters_.files;
    if (archive_entry_is_encrypted(entry))
      return unreadable(path, "encrypted: the archive does not let it be read without its password");
    std::vector<uint8_t> data;
    // Only the first 512 bytes are read at first; a member that is neither a program nor an
    // archive costs no more.
    if (Status read = read_member(a, data, SNIFF_BYTES); !read) return member_unreadable(path, read.error());
    if (data.size() >= 2 && has_mz_signature(data.data())) {
      // No total size is passed here, so the search is not bounded by the member's size.
      const auto offset = payload_header_offset(data, UINT64_MAX);
      if (!offset) return;
      // Reads on only to the end of the payload header before checking it.
      if (Status read = read_member(a, data, uint64_t{*offset} + HEADER_BYTES); !read)
        return member_unreadable(path, read.error());
      if (data.size() < uint64_t{*offset} + HEADER_BYTES || !is_payload_header(std::span(data).subspan(*offset)))
        return;
      // Reading one byte past the limit lets packed tell an over-size member from one exactly at
      // the limit.
      if (Status read = read_member(a, data, MAX_PACKED_FILE_BYTES + 1); !read)
        return member_unreadable(path, read.error());
      return packed(path, data);
    }
    std::vector<uint8_t> iso_mark;
    // Only members named ".iso" are read out to 32774 bytes for the ISO mark, so other members are
    // not read that far.
    if (ends_with_iso(path)) {
      if (Status read = read_member(a, data, ISO_MARK_OFFSET + ISO_MARK_BYTES); !read)
        return member_unreadable(path, read.error());
      if (data.size() >= ISO_MARK_OFFSET + ISO_MARK_BYTES)
        iso_mark.assign(data.begin() + ISO_MARK_OFFSET, data.begin() + ISO_MARK_OFFSET + ISO_MARK_BYTES);
    }
    if (!looks_like_archive(data, iso_mark)) return;
    // The input's own archive is walked at depth 1. With a limit of 2, an archive inside it is
    // walked at depth 2, and an archive inside that is refused.
    if (depth >= settings_.limits.depth)
      return unreadable(path, "an archive nested deeper than " + std::to_string(settings_.limits.depth) +
                                  " levels (raise --depth)");
    // The whole nested archive is read, plus one byte to detect one over the limit.
    if (Status read = read_member(a, data, MAX_NESTED_ARCHIVE_BYTES + 1); !read)
      return member_unreadable(path, read.error());
    if (data.size() > MAX_NESTED_ARCHIVE_BYTES)
      return unreadable(path, "an archive in an archive larger than " + grouped_number(MAX_NESTED_ARCHIVE_BYTES) +
                                  " bytes, which is not read");
    // The nested reader works from data, which outlives walk_bytes.
    walk_bytes(path, data, depth + 1);
  }

  void walk_bytes(const std::string& name, std::span<const uint8_t> bytes, unsigned depth) {
    ArchivePtr nested = new_reader();
    if (archive_read_open_memory(nested.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
      return unreadable(name, "not an archive that can be read: " + archive_problem(nested.get()));
    walk_archive(nested.get(), name, depth);
  }

  void member_unreadable(const std::string& path, const std::string& reason) {
    // A bound of the whole input is reported once, for the input; a stopped
    // scan reports nothing more.
    if (!end_reason_ && !stop_) unreadable(path, reason);
  }

 private:
  const ScanSettings& settings_;
  ScanCounters& counters_;
  const std::atomic<bool>& stop_;
  const std::chrono::steady_clock::time_point deadline_;
  // Bytes read from every member at every level of this input, compared with limits.archive_bytes.
  uint64_t expanded_ = 0;
  uint64_t members_ = 0;
  // Set by a fatal member read and never cleared, so every walk_archive loop of this input stops
  // at its next check.
  bool broken_ = false;
  // The first bound broken, reported once for the whole input by scan_input.
  std::optional<std::string> end_reason_;
  std::vector<ScanRecord> records_;
};

std::string errno_text(int error) { return std::strerror(error); }

// Reads `count` bytes at `offset` (fewer at the file's end).
Result<std::vector<uint8_t>> read_at(int fd, uint64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t have = 0;
  while (have < count) {
    const ssize_t n = ::pread(fd, bytes.data() + have, count - have, static_cast<off_t>(offset + have));
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"cannot be read: " + errno_text(errno)};
    // End of file: the result is shorter than count.
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

struct FileCloser {
  int fd;
  // Closes the input on every return path of scan_input.
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool looks_like_archive(std::span<const uint8_t> start, std::span<const uint8_t> iso_bytes) {
  using namespace std::string_view_literals;
  // Prefixes matched at offset 0; any one of them makes the bytes look like an archive.
  static constexpr std::string_view marks[] = {
      "PK\x03\x04"sv,     "PK\x05\x06"sv,        "PK\x07\x08"sv,    "7z\xBC\xAF\x27\x1C"sv, "MSCF"sv,
      "Rar!\x1A\x07"sv,   "\x1F\x8B"sv,          "\x1F\x9D"sv,      "BZh"sv,                "\xFD" "7zXZ\0"sv,
      "\x28\xB5\x2F\xFD"sv, "LZIP"sv,            "070707"sv,        "070701"sv,             "070702"sv,
      "!<arch>\n"sv};
  for (std::string_view mark : marks)
    if (starts_with(start, mark)) return true;
  // LHA: "-lh5-" and its kin after the header's size and check bytes.
  if (start.size() >= 7 && start[2] == '-' && start[3] == 'l' && start[6] == '-') return true;
  // POSIX tar headers carry "ustar" at byte 257.
  if (starts_with(start, "ustar", 257)) return true;
  // An empty iso_bytes never matches, so files without the mark fall through to false.
  return starts_with(iso_bytes, "CD001");
}

std::vector<ScanRecord> scan_input(const std::string& path, const ScanSettings& settings, ScanCounters& counters,
                                   const std::atomic<bool>& stop) {
  Walk walk(settings, counters, stop);
  // O_NONBLOCK stops open from waiting on a FIFO or device; such files are then refused as not
  // regular.
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
    walk.unreadable(path, "cannot be opened: " + errno_text(errno));
    return walk.take_records();
  }
  if (!S_ISREG(st.st_mode)) {
    walk.unreadable(path, "not a regular file");
    return walk.take_records();
  }
  // Counts only inputs that opened as regular files.
  ++counters.files;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto start = read_at(file.fd, 0, SNIFF_BYTES);
  if (!start) {
    walk.unreadable(path, start.error());
    return walk.take_records();
  }
  counters.bytes += start->size();
  // Programs are tested before archives, so an MZ file is never walked as an archive, even one
  // without a payload header.
  if (start->size() >= 2 && has_mz_signature(start->data())) {
    const auto offset = payload_header_offset(*start, size);
    if (!offset) return {};
    auto header = read_at(file.fd, *offset, HEADER_BYTES);
    // A read error is recorded; a header that is not a payload header returns with nothing
    // recorded.
    if (!header) walk.unreadable(path, header.error());
    if (!header || !is_payload_header(*header)) return walk.take_records();
    if (size > MAX_PACKED_FILE_BYTES) {
      walk.too_large(path, size);
      return walk.take_records();
    }
    auto whole = read_at(file.fd, 0, size);
    if (!whole) {
      walk.unreadable(path, whole.error());
      return walk.take_records();
    }
    // whole starts with the sniffed bytes already counted, so only the rest is added; min keeps
    // this from underflowing if the file shrank between reads.
    counters.bytes += whole->size() - std::min(whole->size(), start->size());
    walk.packed(path, *whole);
    return walk.take_records();
  }
  std::vector<uint8_t> iso_mark;
  // Unlike archive members, any input large enough is probed for the ISO mark, whatever its name.
  if (size >= ISO_MARK_OFFSET + ISO_MARK_BYTES) {
    auto mark = read_at(file.fd, ISO_MARK_OFFSET, ISO_MARK_BYTES);
    // A failed read leaves the mark empty, so no ISO is detected.
    if (mark) iso_mark = std::move(*mark);
  }
  if (!looks_like_archive(*start, iso_mark)) return {};
  ArchivePtr a = new_reader();
  // libarchive reads the same descriptor in READ_CHUNK blocks; file still owns it and closes it.
  if (archive_read_open_fd(a.get(), file.fd, READ_CHUNK) != ARCHIVE_OK) {
    walk.unreadable(path, "not an archive that can be read: " + archive_problem(a.get()));
    return walk.take_records();
  }
  walk.walk_archive(a.get(), path, 1);
  // A bound broken anywhere in the input becomes one record under the input's own path.
  if (walk.end_reason()) walk.unreadable(path, *walk.end_reason());
  return walk.take_records();
}

}  // namespace sfx
