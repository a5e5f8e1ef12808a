// A scan of many inputs: the files named and those in the folders named,
// split among workers, each input's findings handed on in the order of the
// inputs' paths, whatever the number of workers.
#pragma once
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/scan/input_walk.h"

namespace sfx {

struct ScanInput {
  std::string path;
  std::optional<std::string> problem;  // a folder or file that could not be looked at
};

// The files named and, for folders, every file under them, sorted by path and
// each once. Symbolic links met inside folders are followed only with
// `follow_symlinks` (each folder then entered once); one named on the command
// line is always followed.
std::vector<ScanInput> gather_inputs(const std::vector<std::string>& paths, bool follow_symlinks);

// Whether `path` belongs to shard `k` of `n` (k from 1): a stable split by a
// hash of the path (64-bit FNV-1a), the same on every host and run.
bool in_shard(const std::string& path, unsigned k, unsigned n);

// Scans `inputs` with `workers` threads. `deliver` gets each input's records
// on the calling thread, in the order of `inputs`. Once `stop` is set no more
// inputs are started, and those finished are still delivered.
void scan_inputs(const std::vector<ScanInput>& inputs, const ScanSettings& settings, unsigned workers,
                 ScanCounters& counters, const std::atomic<bool>& stop,
                 const std::function<void(std::vector<ScanRecord>)>& deliver);

}  // namespace sfx
