/*
 * Collects the files to scan from the paths named, splits them into shards by a hash of the path,
 * and scans them on worker threads. Workers share a next-input index and one result slot per input
 * under a single mutex. The calling thread waits on each slot in turn and delivers it as soon as
 * it is filled, so later inputs may already be running.
 */
#include "host/scan/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace sfx {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

void gather_folder(const std::string& folder, bool follow, std::set<FolderId>& entered,
                   std::vector<ScanInput>& found) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    found.push_back({folder, std::string("the folder cannot be read: ") + std::strerror(errno)});
    return;
  }
  // Every name is read and the folder closed before any recursion, so only one directory handle is
  // open at a time, however deep the tree.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      found.push_back({path, std::string("cannot be looked at: ") + std::strerror(errno)});
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link is followed only when asked; one whose target stat cannot reach is skipped with no
      // record.
      if (!follow || ::stat(path.c_str(), &st) != 0) continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // The (device, inode) set keeps a folder reached twice, through a link or by being named
      // again, from being walked a second time or looped through.
      if (entered.insert({st.st_dev, st.st_ino}).second) gather_folder(path, follow, entered, found);
    } else if (S_ISREG(st.st_mode)) {
      found.push_back({path, std::nullopt});
    }
  }
}

}  // namespace

std::vector<ScanInput> gather_inputs(const std::vector<std::string>& paths, bool follow_symlinks) {
  std::vector<ScanInput> found;
  std::set<FolderId> entered;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      found.push_back({path, std::string("cannot be looked at: ") + std::strerror(errno)});
    } else if (S_ISDIR(st.st_mode)) {
      if (entered.insert({st.st_dev, st.st_ino}).second) gather_folder(path, follow_symlinks, entered, found);
    } else {
      found.push_back({path, std::nullopt});
    }
  }
  // Sorting by path, then dropping equal neighbours, lists each path once; the stable sort keeps
  // the first one gathered. A file named directly and also found in a named folder under the same
  // path appears once.
  std::stable_sort(found.begin(), found.end(), [](const ScanInput& a, const ScanInput& b) { return a.path < b.path; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const ScanInput& a, const ScanInput& b) { return a.path == b.path; }),
              found.end());
  return found;
}

bool in_shard(const std::string& path, unsigned k, unsigned n) {
  uint64_t hash = 0xcbf29ce484222325;
  for (unsigned char c : path) hash = (hash ^ c) * 0x100000001b3;
  // k counts from 1, so with n = 4, shard 1 takes the paths whose hash leaves remainder 0 and
  // shard 4 those leaving 3.
  return hash % n == k - 1;
}

void scan_inputs(const std::vector<ScanInput>& inputs, const ScanSettings& settings, unsigned workers,
                 ScanCounters& counters, const std::atomic<bool>& stop,
                 const std::function<void(std::vector<ScanRecord>)>& deliver) {
  std::mutex mutex;
  std::condition_variable finished_one;
  std::vector<std::optional<std::vector<ScanRecord>>> results(inputs.size());
  size_t next = 0;
  auto work = [&] {
    std::unique_lock lock(mutex);
    // The index is read and advanced under the lock, so each input goes to exactly one worker.
    // stop is checked here only before an input is taken.
    while (next < inputs.size() && !stop) {
      const size_t i = next++;
      lock.unlock();
      std::vector<ScanRecord> records;
      if (inputs[i].problem) {
        ScanRecord record;
        record.path = inputs[i].path;
        record.unreadable = inputs[i].problem;
        records.push_back(std::move(record));
      } else {
        records = scan_input(inputs[i].path, settings, counters, stop);
      }
      lock.lock();
      results[i] = std::move(records);
      finished_one.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < std::max(1u, workers); ++w) threads.emplace_back(work);
  std::unique_lock lock(mutex);
  for (size_t i = 0; i < inputs.size(); ++i) {
    // An input is waited for while a worker has it or may still take it. A
    // stop comes from a signal handler, which cannot notify: it is looked
    // for now and then.
    while (!finished_one.wait_for(lock, std::chrono::milliseconds(200),
                                  [&] { return results[i].has_value() || (stop && i >= next); })) {
    }
    // The wait ends with no result only after stop, and only for an input no worker took (i >=
    // next). One already taken is always waited for, so it is still delivered.
    if (!results[i]) continue;
    std::vector<ScanRecord> records = std::move(*results[i]);
    results[i].reset();
    lock.unlock();
    // The lock is released during deliver, so workers can store further results meanwhile.
    deliver(std::move(records));
    lock.lock();
  }
  lock.unlock();
  for (std::thread& t : threads) t.join();
}

}  // namespace sfx
