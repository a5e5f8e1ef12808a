// The boot record, the allocation table and the clusters of a FAT12 or FAT16
// diskette image. Every offset is checked against the image, and no cluster
// chain is followed further than it can go without meeting itself.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/util/result.h"

namespace sfx {

struct FatLayout {
  unsigned fat_bits = 12;  // 12 or 16
  uint32_t bytes_per_sector = 512;
  uint32_t cluster_bytes = 512;
  uint32_t cluster_count = 0;  // data clusters, numbered 2 to cluster_count + 1
  uint64_t fat_offset = 0;     // the first allocation table, in bytes from the image start
  uint64_t fat_bytes = 0;
  uint64_t root_offset = 0;    // the root folder's fixed table of entries
  uint32_t root_entries = 0;
  uint64_t data_offset = 0;    // cluster 2
  uint8_t media = 0;
  std::optional<uint32_t> serial_number;  // from the extended boot record
};

// The layout that the boot record describes. Fails, saying why, when the
// image's first sector holds no FAT12 or FAT16 boot record.
Result<FatLayout> read_fat_layout(std::span<const uint8_t> image);

class FatVolume {
 public:
  // Fails when the image ends before the first allocation table or the root
  // folder: a FAT file system, but too damaged to read.
  static Result<FatVolume> open(std::span<const uint8_t> image, const FatLayout& layout);

  const FatLayout& layout() const { return layout_; }
  std::string type_name() const { return layout_.fat_bits == 12 ? "FAT12" : "FAT16"; }
  bool is_data_cluster(uint32_t cluster) const { return cluster >= 2 && cluster < layout_.cluster_count + 2; }

  // What the allocation table says follows `cluster` (a data cluster).
  enum class LinkKind { next, end, free, bad, outside };
  struct Link {
    LinkKind kind;
    uint32_t next;  // for LinkKind::next
  };
  Link link_after(uint32_t cluster) const;
  bool cluster_inside_image(uint32_t cluster) const;

  // The bytes of a data cluster that lies inside the image.
  std::span<const uint8_t> cluster(uint32_t number) const;

  std::span<const uint8_t> root_table() const;
  uint64_t free_bytes() const;

 private:
  FatVolume(std::span<const uint8_t> image, const FatLayout& layout) : image_(image), layout_(layout) {}
  uint32_t entry(uint32_t cluster) const;

  std::span<const uint8_t> image_;
  FatLayout layout_;
};


// Follows the cluster chains of one volume. A cluster belongs to one chain
// only: a chain that runs into itself (a loop) or into another's clusters
// (cross-linked) ends there with a problem, so all walks together take each
// cluster once, and no walk takes more steps than the volume has clusters.
class ChainWalker {
 public:
  explicit ChainWalker(const FatVolume& volume)
      : volume_(volume), owner_(volume.layout().cluster_count + 2, 0) {}

  struct Walk {
    std::vector<uint32_t> clusters;  // the usable ones, in order
    std::string problem;             // why the chain ends early, or empty
  };
  // The chain from `first` up to its end mark, or only its first `needed`
  // clusters (then an end mark before them is a problem).
  Walk walk(uint32_t first, std::optional<uint64_t> needed = std::nullopt);

 private:
  const FatVolume& volume_;
  std::vector<uint32_t> owner_;  // the walk that took each cluster, 0 for none
  uint32_t walks_ = 0;
};

}  // namespace sfx
