// Copies the files and folders of a FAT diskette image into a folder on
// Linux. Names come from the diskette and are not trusted: each is created
// relative to its parent folder, never through a symbolic link, and a name
// that could reach outside (with "/", "\", "." or "..", a control character)
// is refused, and so is one that could mislead on a terminal (a bidirectional
// control character).
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/fat/fat_listing.h"
#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

struct ExtractedFiles {
  size_t files = 0;
  size_t folders = 0;  // folders created; existing ones are filled, not counted
  uint64_t bytes = 0;
  std::vector<std::string> skipped;  // "PATH: why", one for each entry not written
};

// Writes everything `listing` holds below `out_dir`, which is created when
// missing. Each file is written as write_output_at writes it: whole or not at
// all, with the diskette's time (read as local time, as DOS keeps it). An
// existing regular file is replaced only with `rules.replace`, and never one
// of `rules.inputs`; anything else under a name is left as it is. Fails only
// when `out_dir` cannot be made or opened; entries that cannot be written are
// listed in `skipped` and the rest goes on.
Result<ExtractedFiles> extract_fat_files(std::span<const uint8_t> image, const FatListing& listing,
                                         const std::filesystem::path& out_dir, const OutputRules& rules);

}  // namespace sfx
