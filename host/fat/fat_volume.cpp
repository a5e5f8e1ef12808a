/*
 * Turns a boot record into a FatLayout, gives read access to the allocation table, data clusters
 * and root folder of an image, and follows cluster chains. read_fat_layout comes first;
 * FatVolume::open then checks that the image holds the whole allocation table and root folder
 * before a FatVolume is built. ChainWalker then follows chains over that volume. It stamps each
 * cluster it takes with the number of the current walk, so a chain that meets its own stamp loops
 * and one that meets another walk's stamp is cross-linked.
 */
#include "host/fat/fat_volume.h"

#include "common/bytes.h"

namespace sfx {
namespace {

// FAT12 holds fewer than 4085 clusters and FAT16 fewer than 65525: the
// cluster count alone tells the width of the table's entries.
constexpr uint32_t FAT12_CLUSTER_LIMIT = 4085;
constexpr uint32_t FAT16_CLUSTER_LIMIT = 65525;
// Every directory entry, in the root folder and in folders, takes 32 bytes.
constexpr uint32_t DIRECTORY_ENTRY_BYTES = 32;

// Built from two 16-bit little-endian halves, the low half first.
uint32_t load_le32(const uint8_t* p) { return load_le16(p) | (static_cast<uint32_t>(load_le16(p + 2)) << 16); }

// Zero is excluded, so a zeroed field fails the checks that use this.
bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

Error no_boot_record(const std::string& why) {
  return Error{"no FAT12 or FAT16 boot record in its first sector (" + why + ")"};
}

}  // namespace

Result<FatLayout> read_fat_layout(std::span<const uint8_t> image) {
  // Needs 512 bytes because the fields read below reach byte 42 (the serial number at 39 to 42).
  if (image.size() < 512) return no_boot_record("the image is shorter than one sector");
  const uint8_t* boot = image.data();
  FatLayout l;
  l.bytes_per_sector = load_le16(boot + 11);
  const uint32_t sectors_per_cluster = boot[13];
  const uint32_t reserved_sectors = load_le16(boot + 14);
  const uint32_t fat_count = boot[16];
  l.root_entries = load_le16(boot + 17);
  // A zero 16-bit total at byte 19 means the count is in the 32-bit field at byte 32.
  const uint32_t total_sectors = load_le16(boot + 19) != 0 ? load_le16(boot + 19) : load_le32(boot + 32);
  l.media = boot[21];
  const uint32_t sectors_per_fat = load_le16(boot + 22);

  // Checked first, so an all-zero image is reported by its bytes per sector of 0.
  if (!is_power_of_two(l.bytes_per_sector) || l.bytes_per_sector < 128 || l.bytes_per_sector > 4096)
    return no_boot_record("bytes per sector " + std::to_string(l.bytes_per_sector));
  if (!is_power_of_two(sectors_per_cluster) || sectors_per_cluster > 128)
    return no_boot_record("sectors per cluster " + std::to_string(sectors_per_cluster));
  if (reserved_sectors == 0) return no_boot_record("no reserved sector for itself");
  if (fat_count == 0) return no_boot_record("no allocation table");
  // Accepts 0xF0 and 0xF8 to 0xFF only.
  if (l.media != 0xF0 && l.media < 0xF8) return no_boot_record("media byte " + std::to_string(l.media));
  // A zero table size or zero root entry count is how a FAT32 boot record looks, so it is rejected
  // here by name.
  if (sectors_per_fat == 0 || l.root_entries == 0) return no_boot_record("a FAT32 layout, which is not read");
  if (total_sectors == 0) return no_boot_record("no sectors");

  // Rounded up to whole sectors: for example 224 entries times 32 bytes is 7168 bytes, or 14
  // sectors of 512.
  const uint64_t root_sectors =
      (static_cast<uint64_t>(l.root_entries) * DIRECTORY_ENTRY_BYTES + l.bytes_per_sector - 1) / l.bytes_per_sector;
  // For example 1 reserved sector, 2 tables of 9 sectors and 14 root sectors put data at sector
  // 33; of 2880 sectors that leaves 2847 one-sector clusters, below 4085, so FAT12.
  const uint64_t data_sector = reserved_sectors + static_cast<uint64_t>(fat_count) * sectors_per_fat + root_sectors;
  if (data_sector >= total_sectors) return no_boot_record("no room for data after its tables");
  const uint64_t clusters = (total_sectors - data_sector) / sectors_per_cluster;
  if (clusters == 0) return no_boot_record("no data cluster");
  if (clusters >= FAT16_CLUSTER_LIMIT) return no_boot_record("too many clusters for FAT16");
  l.fat_bits = clusters < FAT12_CLUSTER_LIMIT ? 12 : 16;
  l.cluster_count = static_cast<uint32_t>(clusters);
  l.cluster_bytes = l.bytes_per_sector * sectors_per_cluster;
  l.fat_offset = static_cast<uint64_t>(reserved_sectors) * l.bytes_per_sector;
  l.fat_bytes = static_cast<uint64_t>(sectors_per_fat) * l.bytes_per_sector;
  l.root_offset = l.fat_offset + fat_count * l.fat_bytes;
  l.data_offset = data_sector * l.bytes_per_sector;
  // Entries 0 and 1 are reserved, so the table needs cluster_count + 2 entries: 2849 entries of 12
  // bits is 34188 bits, which fits in 9 sectors of 512 bytes.
  if (l.fat_bytes * 8 < (static_cast<uint64_t>(l.cluster_count) + 2) * l.fat_bits)
    return no_boot_record("an allocation table too small for its clusters");
  const uint8_t signature = boot[38];
  // Only an extended boot record (signature 0x28 or 0x29) carries a serial number; otherwise it
  // stays unset.
  if (signature == 0x28 || signature == 0x29) l.serial_number = load_le32(boot + 39);
  return l;
}

Result<FatVolume> FatVolume::open(std::span<const uint8_t> image, const FatLayout& layout) {
  // Checks only the first table and the root folder. Data clusters may still lie past the end and
  // are tested one by one with cluster_inside_image.
  if (image.size() < layout.fat_offset + layout.fat_bytes)
    return Error{"the FAT file system is damaged: the image ends inside its allocation table"};
  if (image.size() < layout.root_offset + static_cast<uint64_t>(layout.root_entries) * DIRECTORY_ENTRY_BYTES)
    return Error{"the FAT file system is damaged: the image ends inside its root folder"};
  return FatVolume(image, layout);
}

uint32_t FatVolume::entry(uint32_t cluster) const {
  const uint8_t* fat = image_.data() + layout_.fat_offset;
  if (layout_.fat_bits == 16) return load_le16(fat + 2 * static_cast<size_t>(cluster));
  // A FAT12 entry n starts at byte n + n/2. An odd n takes the high 12 bits of the pair, an even n
  // the low 12. For example cluster 3 reads bytes 4 and 5 and shifts right by 4.
  const uint16_t pair = load_le16(fat + cluster + cluster / 2);
  return cluster & 1 ? pair >> 4 : pair & 0x0FFF;
}

bool FatVolume::cluster_inside_image(uint32_t number) const {
  // The end of cluster `number`, counted from cluster 2 at data_offset. Cluster 2 ends at
  // data_offset + cluster_bytes.
  const uint64_t end = layout_.data_offset + static_cast<uint64_t>(number - 1) * layout_.cluster_bytes;
  return end <= image_.size();
}

FatVolume::Link FatVolume::link_after(uint32_t cluster) const {
  // Values above the bad marker end a chain, the bad marker itself is tested next, and 0 means
  // free.
  const uint32_t bad = layout_.fat_bits == 12 ? 0xFF7 : 0xFFF7;
  const uint32_t next = entry(cluster);
  if (next > bad) return {LinkKind::end, 0};
  if (next == bad) return {LinkKind::bad, 0};
  if (next == 0) return {LinkKind::free, 0};
  // Any other value that is not a data cluster is reported with its number.
  if (!is_data_cluster(next)) return {LinkKind::outside, next};
  return {LinkKind::next, next};
}

ChainWalker::Walk ChainWalker::walk(uint32_t first, std::optional<uint64_t> needed) {
  Walk w;
  // Checked before a walk number is taken, so a bad start claims no clusters.
  if (!volume_.is_data_cluster(first)) {
    w.problem = "it starts at cluster " + std::to_string(first) + ", outside the data area";
    return w;
  }
  // Each walk gets a new nonzero number. owner_ holds 0 for a cluster no walk has taken yet.
  const uint32_t me = ++walks_;
  for (uint32_t c = first;;) {
    if (owner_[c] == me) {
      w.problem = "its cluster chain loops back to cluster " + std::to_string(c);
      return w;
    }
    if (owner_[c] != 0) {
      w.problem = "it shares cluster " + std::to_string(c) + " with another file or folder (cross-linked)";
      return w;
    }
    // Tested before the cluster is stamped, so a cluster beyond the image's end is never claimed.
    if (!volume_.cluster_inside_image(c)) {
      w.problem = "its cluster " + std::to_string(c) + " lies beyond the image's end";
      return w;
    }
    owner_[c] = me;
    w.clusters.push_back(c);
    // With `needed` the walk stops once it has that many clusters and reads no further link.
    // Without it, the walk runs to an end marker.
    if (needed && w.clusters.size() >= *needed) return w;
    const FatVolume::Link link = volume_.link_after(c);
    const std::string at = "its cluster chain ends at cluster " + std::to_string(c);
    switch (link.kind) {
      case FatVolume::LinkKind::next: c = link.next; continue;
      case FatVolume::LinkKind::end:
        // An end marker before `needed` is reached means the chain is too short for its size.
        // Without `needed` it is a normal end.
        if (needed) w.problem = at + ", short of its size";
        return w;
      case FatVolume::LinkKind::free: w.problem = at + ", which is marked free"; return w;
      case FatVolume::LinkKind::bad: w.problem = at + ", which is marked bad"; return w;
      case FatVolume::LinkKind::outside: w.problem = at + ", which points outside the data area"; return w;
    }
  }
}

std::span<const uint8_t> FatVolume::cluster(uint32_t number) const {
  // Cluster 2 is the first data cluster, at data_offset.
  return image_.subspan(layout_.data_offset + static_cast<uint64_t>(number - 2) * layout_.cluster_bytes,
                        layout_.cluster_bytes);
}

std::span<const uint8_t> FatVolume::root_table() const {
  return image_.subspan(layout_.root_offset, static_cast<size_t>(layout_.root_entries) * DIRECTORY_ENTRY_BYTES);
}

uint64_t FatVolume::free_bytes() const {
  uint64_t free = 0;
  // Counts the table entries equal to 0 among clusters 2 to cluster_count + 1.
  for (uint32_t c = 2; c < layout_.cluster_count + 2; ++c)
    if (entry(c) == 0) ++free;
  return free * layout_.cluster_bytes;
}

}  // namespace sfx
