// DOS's memory arena in conventional memory: a chain of blocks from the first
// memory control block to 640 KB, each behind a one-paragraph header ('M', or
// 'Z' for the last; the owner's prefix segment, 0 when free; the size in
// paragraphs). The chain is kept here and mirrored into the guest's memory,
// where programs that look at their own header find it. Allocation takes the
// first free block that fits, DOS's default strategy.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "host/pc/guest_memory.h"

namespace sfx {

// DOS error codes of the memory services.
enum : uint16_t {
  DOS_NOT_ENOUGH_MEMORY = 0x08,
  DOS_INVALID_BLOCK = 0x09,
};

struct ArenaBlock {
  uint16_t segment;     // the first paragraph after the header
  uint16_t paragraphs;  // not counting the header
  uint16_t owner;       // prefix segment of the owning program; 0: free
  uint32_t end() const { return uint32_t{segment} + paragraphs; }
  bool operator==(const ArenaBlock&) const = default;
};

struct ArenaRefusal {
  uint16_t error;    // DOS_NOT_ENOUGH_MEMORY or DOS_INVALID_BLOCK
  uint16_t largest;  // the most paragraphs that could have been had
};

class MemoryArena {
 public:
  // The arena spans [first_header, end_segment): one free block at first.
  MemoryArena(GuestMemory& memory, uint16_t first_header, uint16_t end_segment);

  // Allocate Memory: the block's segment, or why not.
  std::optional<uint16_t> allocate(uint16_t paragraphs, uint16_t owner);
  // Set Memory Block Size of the block at `segment`: shrinking frees the
  // rest, growing takes the free block that follows. Nothing changes on
  // failure.
  std::optional<ArenaRefusal> resize(uint16_t segment, uint16_t paragraphs);
  void set_owner(uint16_t segment, uint16_t owner);

  uint16_t largest_free() const;
  const ArenaBlock* block_at(uint16_t segment) const;
  const std::vector<ArenaBlock>& blocks() const { return blocks_; }

 private:
  void merge_free_neighbours();
  void mirror();

  GuestMemory& memory_;
  std::vector<ArenaBlock> blocks_;  // in address order, free ones included
};

}  // namespace sfx
