/*
 * Keeps the arena's block list in address order on the host and, after each change, rewrites every
 * header into guest memory through mirror. allocate and resize split blocks and insert the free
 * rest after them, and resize can absorb the next free block; merge_free_neighbours then joins
 * adjacent free blocks. set_owner lets a caller allocate under one owner and hand the block to
 * another later.
 */
#include "host/pc/memory_arena.h"

#include <algorithm>

namespace sfx {

MemoryArena::MemoryArena(GuestMemory& memory, uint16_t first_header, uint16_t end_segment) : memory_(memory) {
  const auto first = static_cast<uint16_t>(first_header + 1);
  // Arena 1000h..2000h gives one free block at 1001h of 0FFFh paragraphs, ending exactly at 2000h.
  blocks_.push_back({first, static_cast<uint16_t>(end_segment - first), 0});
  mirror();
}

std::optional<uint16_t> MemoryArena::allocate(uint16_t paragraphs, uint16_t owner) {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    ArenaBlock& b = blocks_[i];
    if (b.owner != 0 || b.paragraphs < paragraphs) continue;
    // Splitting costs a paragraph for the new header: taking 100h from 0FFFh leaves a free block
    // at 1102h of 0EFEh paragraphs.
    if (b.paragraphs > paragraphs) {
      // The rest stays free behind a header of its own.
      const ArenaBlock rest{static_cast<uint16_t>(b.segment + paragraphs + 1),
                            static_cast<uint16_t>(b.paragraphs - paragraphs - 1), 0};
      b.paragraphs = paragraphs;
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
    }
    // Indexed again rather than through `b`, since the insert may have moved the vector's storage.
    blocks_[i].owner = owner;
    mirror();
    return blocks_[i].segment;
  }
  return std::nullopt;
}

std::optional<ArenaRefusal> MemoryArena::resize(uint16_t segment, uint16_t paragraphs) {
  const auto it = std::find_if(blocks_.begin(), blocks_.end(),
                               [&](const ArenaBlock& b) { return b.segment == segment && b.owner != 0; });
  if (it == blocks_.end()) return ArenaRefusal{DOS_INVALID_BLOCK, 0};
  const size_t i = static_cast<size_t>(it - blocks_.begin());
  uint32_t room = blocks_[i].paragraphs;
  // Growing can reach over the next block's header when that block is free: 100h + 1 + 0DFDh =
  // 0EFEh.
  if (i + 1 < blocks_.size() && blocks_[i + 1].owner == 0) room += 1 + blocks_[i + 1].paragraphs;
  if (paragraphs > room) return ArenaRefusal{DOS_NOT_ENOUGH_MEMORY, static_cast<uint16_t>(room)};

  if (i + 1 < blocks_.size() && blocks_[i + 1].owner == 0) {
    // The free neighbour is absorbed first, then any excess is split off again below.
    blocks_[i].paragraphs = static_cast<uint16_t>(room);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  if (blocks_[i].paragraphs > paragraphs) {
    const ArenaBlock rest{static_cast<uint16_t>(segment + paragraphs + 1),
                          static_cast<uint16_t>(blocks_[i].paragraphs - paragraphs - 1), 0};
    blocks_[i].paragraphs = paragraphs;
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest);
  }
  // Joins any adjacent free blocks the split may have left.
  merge_free_neighbours();
  mirror();
  return std::nullopt;
}

void MemoryArena::set_owner(uint16_t segment, uint16_t owner) {
  for (ArenaBlock& b : blocks_)
    if (b.segment == segment) b.owner = owner;
  mirror();
}

uint16_t MemoryArena::largest_free() const {
  uint16_t largest = 0;
  for (const ArenaBlock& b : blocks_)
    if (b.owner == 0) largest = std::max(largest, b.paragraphs);
  return largest;
}

const ArenaBlock* MemoryArena::block_at(uint16_t segment) const {
  for (const ArenaBlock& b : blocks_)
    if (b.segment == segment) return &b;
  return nullptr;
}

void MemoryArena::merge_free_neighbours() {
  for (size_t i = 0; i + 1 < blocks_.size();) {
    if (blocks_[i].owner == 0 && blocks_[i + 1].owner == 0) {
      blocks_[i].paragraphs = static_cast<uint16_t>(blocks_[i].paragraphs + 1 + blocks_[i + 1].paragraphs);
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

void MemoryArena::mirror() {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const ArenaBlock& b = blocks_[i];
    // Header bytes: 'M' or 'Z' at 0, owner at 1-2, size at 3-4, all little-endian, the other 11
    // bytes zero; it sits in the paragraph just before the block.
    uint8_t header[16] = {static_cast<uint8_t>(i + 1 == blocks_.size() ? 'Z' : 'M'),
                          static_cast<uint8_t>(b.owner), static_cast<uint8_t>(b.owner >> 8),
                          static_cast<uint8_t>(b.paragraphs), static_cast<uint8_t>(b.paragraphs >> 8)};
    memory_.write(linear_address(static_cast<uint16_t>(b.segment - 1), 0), header);
  }
}

}  // namespace sfx
