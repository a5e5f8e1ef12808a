/*
 * Scans the named paths for packed diskettes, or, when --merge is given, only joins DAT files.
 * run_scan first checks every option, then reads the password and path lists, opens the image
 * exporter and gathers the inputs, keeping only this shard's share. It then sets Ctrl-C to raise a
 * stop flag and hands the inputs to scan_inputs. Each batch of records it calls back with is
 * exported, stripped of its image, totalled and printed through ProgressLine, which keeps a status
 * line on a terminal's standard error. The summary, the DAT file and the exit status come last,
 * once the progress line is gone.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/file_arguments.h"
#include "host/cli/option_values.h"
#include "host/cli/terminal_text.h"
#include "host/disk_image/disk_file_types.h"
#include "host/scan/image_export.h"
#include "host/scan/scan_report.h"
#include "host/scan/scanner.h"
#include "host/text/grouped_number.h"
#include "host/util/files.h"

namespace sfx {
namespace {

// The option values as CLI11 stores them. max_expanded stays text so that parse_byte_count can
// take a suffix, workers 0 means one per processor, and a non-empty merge turns the command into a
// DAT join.
struct ScanArgs {
  std::vector<std::string> paths;
  std::string files_from;
  bool follow_symlinks = false;
  unsigned depth = 3;
  std::string max_expanded = "1G";
  uint64_t max_members = 100000;
  unsigned time_limit = 300;
  std::string passwords_file;
  bool json = false;
  std::string dat;
  std::string extract_to;
  std::string format;
  unsigned workers = 0;
  std::string shard;
  std::string merge;
  bool force = false;
};

// Set by Ctrl-C: the workers start nothing more, and what was found is reported.
std::atomic<bool> stop_requested{false};
// A signal handler, so it only stores to the atomic flag; scan_inputs is given stop_requested and
// reads it there.
void request_stop(int) { stop_requested = true; }

// The lines of a text file read within `limit`, without their line ends; empty
// lines are left out.
Result<std::vector<std::string>> read_lines(const std::string& name, InputLimit limit) {
  // Splits on '\n' alone and drops one '\r' before it, so CRLF files read the same; "a\r\n\r\nb"
  // gives {"a", "b"}, the middle line being empty once its '\r' is gone. A last line without a
  // line end is still kept.
  auto input = read_input(name, limit);
  if (!input) return Error{input.error()};
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t byte : input->bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// "1G", "512M", "65536": a count of bytes.
std::optional<uint64_t> parse_byte_count(const std::string& text) {
  // The suffix is a power of 1024 and must be upper case: "512M" leaves digits "512" and factor
  // 2^20, giving 536870912. "1g" fails, since 'g' is not a digit, and "0G" is refused as zero. At
  // most 12 digits keeps stoull from throwing.
  if (text.empty()) return std::nullopt;
  uint64_t factor = 1;
  std::string digits = text;
  switch (text.back()) {
    case 'K': factor = uint64_t{1} << 10; break;
    case 'M': factor = uint64_t{1} << 20; break;
    case 'G': factor = uint64_t{1} << 30; break;
    case 'T': factor = uint64_t{1} << 40; break;
    default: break;
  }
  if (factor != 1) digits.pop_back();
  if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const uint64_t value = std::stoull(digits);
  return value == 0 ? std::nullopt : std::optional<uint64_t>(value * factor);
}

// "2/5" gives (2, 5); "6/5" is refused as K exceeds N, and text without a slash is refused. Each
// side is bounded to 1..65536 by parse_integer_option.
std::optional<std::pair<unsigned, unsigned>> parse_shard(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto k = parse_integer_option(text.substr(0, slash), 1, 65536, "--shard", "");
  auto n = parse_integer_option(text.substr(slash + 1), 1, 65536, "--shard", "");
  if (!k || !n || *k > *n) return std::nullopt;
  return std::pair<unsigned, unsigned>(static_cast<unsigned>(*k), static_cast<unsigned>(*n));
}

// The line on a terminal that shows how far the scan is, redrawn twice a second.
class ProgressLine {
 public:
  // The drawing thread starts only when standard error is a terminal; otherwise thread_ is never
  // joinable, and both the destructor and print skip the terminal codes. The thread holds mutex_
  // except inside wait_for, so print can only get in between redraws. The rate is megabytes per
  // second: 150000000 bytes after 3 s shows "50.0".
  explicit ProgressLine(const ScanCounters& counters) : counters_(counters) {
    if (!::isatty(STDERR_FILENO)) return;
    thread_ = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      std::unique_lock lock(mutex_);
      // When the destructor sets done_ and wakes the thread, one more line is drawn before the
      // loop sees done_ and leaves.
      while (!done_) {
        wake_.wait_for(lock, std::chrono::milliseconds(500));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t bytes = counters_.bytes;
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
        const std::string line = grouped_number(counters_.files) + " files, " + grouped_number(bytes / 1000000) +
                                 " MB scanned (" + rate + " MB/s): " + grouped_number(counters_.hits) +
                                 " packed diskettes, " + grouped_number(counters_.damaged) + " damaged";
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
      }
      // "\r\033[K" returns to the line's start and erases it, so what run_scan prints afterwards
      // starts on a clean line.
      std::fprintf(stderr, "\r\033[K");
      std::fflush(stderr);
    });
  }
  // done_ is set under the lock the thread waits with, and notify_all cuts the 500 ms wait short.
  // join returns only after the line is erased, so the summary never lands on it.
  ~ProgressLine() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Output to standard output while the line is drawn goes in between.
  template <class F>
  void print(F&& body) {
    std::lock_guard lock(mutex_);
    // The line is erased before a record only when standard output shares the terminal. The held
    // lock stops a redraw in the middle of the record, and the next redraw puts the line back
    // below it.
    if (thread_.joinable() && ::isatty(STDOUT_FILENO)) std::fprintf(stderr, "\r\033[K");
    body();
    std::fflush(stdout);
  }

 private:
  // Read by the thread without mutex_, so ScanCounters must outlive this object; in run_scan,
  // counters is declared in the scope that encloses progress.
  const ScanCounters& counters_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// Each PATH is a DAT file read whole, up to 4 GiB. The ids of those that are regular files go into
// rules.inputs, so write_output is told which files are the inputs when it writes OUT.dat.
int run_merge(const ScanArgs& a) {
  if (a.paths.empty()) return usage_error("scan", "--merge joins DAT files: name them after --merge OUT.dat");
  std::vector<std::string> dats;
  for (const std::string& path : a.paths) {
    auto input = read_input(path, InputLimit{uint64_t{1} << 32, "a DAT file"});
    if (!input) {
      print_error("scan", input.error());
      return EXIT_FAILED;
    }
    dats.emplace_back(input->bytes.begin(), input->bytes.end());
  }
  auto merged = merge_dat_texts(dats);
  if (!merged) {
    print_error("scan", merged.error());
    return EXIT_FAILED;
  }
  OutputRules rules{a.force, {}};
  for (const std::string& path : a.paths)
    if (auto id = regular_file_id(path)) rules.inputs.push_back(*id);
  const auto* bytes = reinterpret_cast<const uint8_t*>(merged->data());
  if (Status written = write_output(a.merge, std::span(bytes, merged->size()), rules); !written) {
    print_error("scan", written.error());
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

int run_scan(const ScanArgs& a) {
  // --merge comes first, so the scan options are not checked on a merge.
  if (!a.merge.empty()) return run_merge(a);
  // Only the format name is checked here, with "-" as the path; the same output_kind call is made
  // again when the exporter is opened.
  if (!a.format.empty())
    if (auto kind = output_kind("-", a.format, DiskCommand::extract); !kind) return usage_error("scan", kind.error());
  if (!a.format.empty() && a.extract_to.empty())
    return usage_error("scan", "--format names the kind of image --extract-to writes; give --extract-to DIR too");
  if (a.paths.empty() && a.files_from.empty())
    return usage_error("scan", "name the files or folders to scan, or give --files-from FILE");
  // --files-from and --passwords may both be "-", but standard input can be read only once.
  if (auto conflict = standard_input_conflict({{"--files-from", a.files_from}, {"--passwords", a.passwords_file}}))
    return usage_error("scan", *conflict);
  const auto max_expanded = parse_byte_count(a.max_expanded);
  if (!max_expanded)
    return usage_error("scan", "--max-expanded takes a count of bytes, with K, M, G or T after it if you like "
                               "(1G), not \"" + a.max_expanded + "\"");
  std::optional<std::pair<unsigned, unsigned>> shard;
  // shard is assigned only when --shard was given, so an empty --shard leaves every input in the
  // scan.
  if (!a.shard.empty() && !(shard = parse_shard(a.shard)))
    return usage_error("scan", "--shard takes K/N, this run's part K of N parts (1 <= K <= N), not \"" + a.shard + "\"");

  ScanSettings settings;
  // These limits hold for each input on its own, not for the whole scan.
  settings.limits = {a.depth, *max_expanded, a.max_members, std::chrono::seconds(a.time_limit)};
  if (!a.passwords_file.empty()) {
    // Password lists are capped at 1 MiB and path lists (below) at 1 GiB. Empty lines are dropped,
    // so an empty password is never tried.
    auto passwords = read_lines(a.passwords_file, InputLimit{1 << 20, "a password file"});
    if (!passwords) {
      print_error("scan", passwords.error());
      return EXIT_FAILED;
    }
    settings.passwords = std::move(*passwords);
  }
  std::vector<std::string> named = a.paths;
  if (!a.files_from.empty()) {
    auto listed = read_lines(a.files_from, InputLimit{uint64_t{1} << 30, "a list of files"});
    if (!listed) {
      print_error("scan", listed.error());
      return EXIT_FAILED;
    }
    named.insert(named.end(), listed->begin(), listed->end());
  }
  std::optional<ImageExporter> exporter;
  if (!a.extract_to.empty()) {
    // With --format given, a bad name has already been refused above, and this result is
    // dereferenced without a check.
    const DiskFileType type = (*output_kind("-", a.format, DiskCommand::extract))->type;
    ::mkdir(a.extract_to.c_str(), 0777);  // an existing folder is used as it is
    auto opened = ImageExporter::open(a.extract_to, type);
    if (!opened) {
      print_error("scan", opened.error());
      return EXIT_FAILED;
    }
    exporter.emplace(std::move(*opened));
    settings.keep_images = true;
  }

  // Sharding filters after gathering, by each input's path through in_shard, so N runs with the
  // same inputs and N split them among themselves.
  std::vector<ScanInput> inputs = gather_inputs(named, a.follow_symlinks);
  if (shard)
    std::erase_if(inputs, [&](const ScanInput& input) { return !in_shard(input.path, shard->first, shard->second); });

  // The handler goes in only after every usage error has returned, so Ctrl-C before that ends the
  // process as usual. The previous action is kept and put back once the progress line is gone.
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ::sigaction(SIGINT, &action, &previous);

  ScanCounters counters;
  ScanTotals totals;
  std::vector<ScanRecord> catalogued;  // for --dat: the records' facts without their images
  {
    ProgressLine progress(counters);
    // hardware_concurrency may report 0, hence at least one worker.
    const unsigned workers = a.workers != 0 ? a.workers : std::max(1u, std::thread::hardware_concurrency());
    // Each record is exported while it still has its image. The image is then cleared and its
    // memory released, as only the facts are kept (for --dat). Only records with hashes are
    // catalogued, and they are moved after their last use.
    scan_inputs(inputs, settings, workers, counters, stop_requested, [&](std::vector<ScanRecord> records) {
      for (ScanRecord& record : records) {
        if (exporter) exporter->export_record(record);
        record.image.clear();
        record.image.shrink_to_fit();
        totals.add(record);
        progress.print([&] {
          if (a.json)
            std::printf("%s\n", record_json(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
          else
            print_line(stdout, record_line(record));
        });
        if (!a.dat.empty() && record.hashes) catalogued.push_back(std::move(record));
      }
    });
  }
  ::sigaction(SIGINT, &previous, nullptr);
  // The file and byte counts come from the workers' counters, not from totals.add.
  totals.files = counters.files;
  totals.bytes = counters.bytes;
  totals.interrupted = stop_requested;
  // With --json the summary goes to standard error, so that standard output holds only JSON Lines.
  print_line(a.json ? stderr : stdout, summary_line(totals));

  // An interrupted scan fails and writes no DAT, even when every record found was good.
  bool good = !totals.interrupted;
  if (!a.dat.empty()) {
    if (totals.interrupted) {
      print_error("scan", a.dat + ": not written, as the scan was interrupted");
    } else {
      const std::string text = dat_text(catalogued);
      OutputRules rules{a.force, {}};
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      if (Status written = write_output(a.dat, std::span(bytes, text.size()), rules); !written) {
        print_error("scan", written.error());
        good = false;
      }
    }
  }
  // At most two causes are joined: 3 damaged and 1 unreadable give "3 packed files are damaged and
  // 1 input was not read (see above)".
  std::vector<std::string> failures;
  if (totals.damaged != 0)
    failures.push_back(grouped_number(totals.damaged) + " packed " + (totals.damaged == 1 ? "file is" : "files are") +
                       " damaged");
  if (totals.unreadable != 0)
    failures.push_back(grouped_number(totals.unreadable) + (totals.unreadable == 1 ? " input was" : " inputs were") +
                       " not read");
  if (!failures.empty()) {
    print_error("scan", failures[0] + (failures.size() > 1 ? " and " + failures[1] : "") + " (see above)");
    good = false;
  }
  return good ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

// args is shared with the callback, so the values CLI11 fills in while parsing live on after this
// function returns.
Command add_scan_command(CLI::App& app) {
  auto args = std::make_shared<ScanArgs>();
  auto* cmd = app.add_subcommand("scan", "Find, check, hash and write out packed diskettes in files, folders, "
                                         "archives and CD images");
  cmd->footer(
      "A packed diskette is told by its content, whatever its name: a DOS program followed by a payload whose header "
      "checks. Each is checked as sfxdisk test checks it and reported with its program, status, image size, date, "
      "first description line, layout, the CRC32, MD5 and SHA-1 of its raw image, a layout fingerprint (a hash of "
      "the sector ids the program formats each track with) and a content hash (the SHA-1 of the sectors in logical "
      "order, the same for any file of the same diskette). Archives and CD images (ZIP, LHA, 7z, CAB, TAR, ISO 9660 "
      "and more) are read inside, members shown as ARCHIVE!MEMBER. Output is sorted by path whatever -j. The exit "
      "status is 1 if any packed file is damaged, any input could not be read or the scan was interrupted (Ctrl-C "
      "stops it and prints the summary so far).");
  cmd->add_option("PATH", args->paths, "Files and folders to scan; with --merge, the DAT files to join")
      ->type_name("");
  cmd->add_option("--files-from", args->files_from, "Also scan the paths listed in this file, one a line (- for "
                                                    "standard input)")
      ->type_name("FILE");
  cmd->add_flag("--follow-symlinks", args->follow_symlinks,
                "Follow symbolic links met in folders (links named on the command line are always followed)");
  // The empty description keeps CLI11 from printing the range in the help; out-of-range values are
  // still refused.
  cmd->add_option("--depth", args->depth, "How deep archives in archives are read (default 3: an archive in an "
                                          "archive in an archive); deeper ones are reported as not read")
      ->check(CLI::Range(1, 16).description(""))
      ->type_name("N");
  cmd->add_option("--max-expanded", args->max_expanded,
                  "The most bytes read out of one input's archives, nested ones included (default 1G); an input "
                  "that expands further is reported as not read past that")
      ->type_name("BYTES");
  cmd->add_option("--max-members", args->max_members, "The most members of one input's archives (default 100000)")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 40).description(""))
      ->type_name("N");
  cmd->add_option("--time-limit", args->time_limit, "The most seconds spent reading one input's archives (default 300)")
      ->check(CLI::Range(1, 86400).description(""))
      ->type_name("SECONDS");
  cmd->add_option("--passwords", args->passwords_file,
                  "Passwords for protected images, one a line, tried in order (- for standard input); without it "
                  "protected images are reported as not checked")
      ->type_name("FILE");
  cmd->add_flag("--json", args->json,
                "Print JSON Lines: an object for each packed file and {\"file\": PATH, \"error\": REASON} for each "
                "input not read; the summary goes to standard error");
  cmd->add_option("--dat", args->dat, "Also write a Logiqx DAT file (XML) of the good images: a game for each "
                                      "packed file, its rom the raw image")
      ->type_name("FILE");
  cmd->add_option("--extract-to", args->extract_to,
                  "Write each good image into this folder (made when missing), named after its packed file; an "
                  "image found again is written once and reported as a duplicate; nothing there is replaced")
      ->type_name("DIR");
  cmd->add_option("--format", args->format, "img, imd or hfe: the kind of image --extract-to writes (default img); a damaged image is written as "
                  "NAME-incomplete.img, raw, with what can be recovered")
      ->type_name("NAME");
  cmd->add_option("-j,--jobs", args->workers, "Workers (default: the machine's processors)")
      ->check(CLI::Range(1, 1024).description(""))
      ->type_name("N");
  cmd->add_option("--shard", args->shard,
                  "Scan only part K of N, split by a hash of each input's path, so that N runs (on several hosts) "
                  "give outputs that join by concatenation (JSON Lines) or --merge (DAT)")
      ->type_name("K/N");
  cmd->add_option("--merge", args->merge, "Join the DAT files named as PATH into this one, games sorted by name, "
                                          "and scan nothing")
      ->type_name("OUT.dat");
  cmd->add_flag("-f,--force", args->force, "Replace an existing DAT file (never an input, a link or a device)");
  return {cmd, [args] { return run_scan(*args); }};
}

}  // namespace sfx
