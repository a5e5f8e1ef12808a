/*
 * Lists the FAT file system of an arbitrary image, then reads every listed file that is neither a
 * folder nor marked with a problem.
 */
#include "fuzz/fuzz_targets.h"

#include <vector>

#include "host/fat/fat_listing.h"

namespace sfx {

void fuzz_fat_listing(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  auto listing = list_fat_files(image);
  if (!listing) return;
  for (const FatFile& file : listing->files)
    if (!file.is_folder && file.problem.empty()) read_fat_file(image, *listing, file);
}

}  // namespace sfx
