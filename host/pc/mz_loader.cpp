/*
 * Builds a program's memory the way DOS's EXEC does: the environment block and the program's block
 * are allocated in that order, the prefix and load image written, relocations applied, and the
 * starting registers returned. The header is validated by read_mz_header before anything is
 * allocated. Both blocks are allocated under a placeholder owner and then handed to the program's
 * prefix segment once it is known.
 */
#include "host/pc/mz_loader.h"

#include <algorithm>

#include "common/bytes.h"
#include "payload/mz_image.h"

namespace sfx {
namespace {

constexpr uint16_t MAX_ENVIRONMENT_BYTES = 32768;  // DOS's limit

// Rounds up: 17 bytes need 2 paragraphs.
uint16_t paragraphs_for(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

std::string bytes_text(uint64_t n) { return std::to_string(n) + " bytes"; }

// The whole 256-byte prefix is built on the host and written in one call, so on_write sees a
// single range.
void write_prefix(GuestMemory& memory, const LoadedProgram& p, uint16_t block_end, const std::string& tail) {
  uint8_t psp[256] = {};
  psp[0] = 0xCD;  // int 20h
  psp[1] = 0x20;
  store_le16(psp + PSP_TOP_SEGMENT, block_end);
  // The program's parent field holds its own prefix segment.
  store_le16(psp + PSP_PARENT, p.psp);
  const uint8_t handles[5] = {1, 1, 1, 0, 2};  // CON for input, output and errors; AUX; PRN
  // Handles 0-4 are open on the devices; the other 15 slots are FFh, unused.
  std::fill_n(psp + PSP_HANDLES, 20, 0xFF);
  std::copy_n(handles, 5, psp + PSP_HANDLES);
  store_le16(psp + PSP_ENVIRONMENT, p.environment);
  store_le16(psp + PSP_HANDLE_COUNT, 20);
  // The handle table far pointer points at the prefix's own 20 slots.
  store_le16(psp + PSP_HANDLE_TABLE, PSP_HANDLES);
  store_le16(psp + PSP_HANDLE_TABLE + 2, p.psp);
  store_le16(psp + PSP_PREVIOUS, 0xFFFF);
  store_le16(psp + PSP_PREVIOUS + 2, 0xFFFF);
  const uint8_t dos_call[3] = {0xCD, 0x21, 0xCB};
  std::copy_n(dos_call, 3, psp + PSP_DOS_CALL);
  for (uint8_t fcb : {PSP_FCB1, PSP_FCB2}) std::fill_n(psp + fcb + 1, 11, ' ');  // no drive, blank name
  psp[PSP_TAIL_LENGTH] = static_cast<uint8_t>(tail.size());
  std::copy(tail.begin(), tail.end(), psp + PSP_TAIL);
  // A 126-character tail puts the carriage return at offset FFh, the prefix's last byte.
  psp[PSP_TAIL + tail.size()] = '\r';
  memory.write(linear_address(p.psp, 0), psp);
}

}  // namespace

Result<MzHeader> read_mz_header(std::span<const uint8_t> file) {
  if (file.size() < MZ_FIELDS_BYTES || !has_mz_signature(file.data())) return Error{"not an MZ program"};
  const MzHeader header = load_mz_header(file.data());
  if (header.image_end > file.size())
    return Error{"the program's load image ends at byte " + std::to_string(header.image_end) + ", beyond the file's " +
                 bytes_text(file.size())};
  // The header must end no later than the load image does.
  if (header.header_paragraphs * 16u > header.image_end)
    return Error{"the program's header (" + bytes_text(header.header_paragraphs * 16u) +
                 ") is longer than its load image end (byte " + std::to_string(header.image_end) + ")"};
  // Each relocation entry is 4 bytes, so the whole table must fit in the file.
  if (uint32_t{header.relocation_table} + header.relocations * 4u > file.size())
    return Error{"the program's relocation table runs past the end of the file"};
  return header;
}

Result<LoadedProgram> load_mz_program(std::span<const uint8_t> file, std::span<const uint8_t> environment,
                                      const std::string& command_tail, GuestMemory& memory, MemoryArena& arena) {
  auto header = read_mz_header(file);
  if (!header) return Error{header.error()};
  const MzHeader& h = *header;
  if (command_tail.size() > MAX_COMMAND_TAIL)
    return Error{"the command tail has " + std::to_string(command_tail.size()) + " characters; DOS takes at most " +
                 std::to_string(MAX_COMMAND_TAIL)};
  if (environment.size() > MAX_ENVIRONMENT_BYTES) return Error{"the environment is larger than DOS allows"};

  LoadedProgram p{};
  // Owner FFFFh marks the block taken until the prefix segment is known and set_owner replaces it.
  const auto env = arena.allocate(paragraphs_for(static_cast<uint32_t>(environment.size())), 0xFFFF);
  if (!env) return Error{"no memory for the environment"};
  p.environment = *env;
  memory.write(linear_address(p.environment, 0), environment);

  // As much memory as the header asks for, and at least what it needs.
  const uint32_t image_paragraphs = paragraphs_for(h.image_bytes());
  // Counts paragraphs: prefix, image rounded up, plus the header's minimum or maximum extra.
  const uint32_t needed = PSP_PARAGRAPHS + image_paragraphs + h.min_alloc;
  const uint32_t wanted = PSP_PARAGRAPHS + image_paragraphs + h.max_alloc;
  const uint16_t largest = arena.largest_free();
  if (needed > largest)
    return Error{"the program needs " + bytes_text(needed * 16) + " of memory; the machine has " +
                 bytes_text(largest * 16u) + " free"};
  // Neither minimum nor maximum: all there is, with the image at its top.
  const bool load_high = h.min_alloc == 0 && h.max_alloc == 0;
  const auto block =
      static_cast<uint16_t>(load_high ? largest : std::min<uint32_t>(std::max(needed, wanted), largest));
  // The block never exceeds largest_free, so first-fit always finds a block for it.
  p.psp = *arena.allocate(block, 0xFFFF);
  arena.set_owner(p.psp, p.psp);
  arena.set_owner(p.environment, p.psp);
  const uint16_t block_end = static_cast<uint16_t>(p.psp + block);
  // Loading high puts the image in the last paragraphs of the block, leaving the gap after the
  // prefix unused.
  p.load_segment = static_cast<uint16_t>(load_high ? block_end - image_paragraphs : p.psp + PSP_PARAGRAPHS);

  write_prefix(memory, p, block_end, command_tail);
  const uint32_t image_start = linear_address(p.load_segment, 0);
  memory.write(image_start, file.subspan(h.header_paragraphs * 16u, h.image_bytes()));

  const uint32_t block_start = linear_address(p.psp, 0);
  const uint32_t block_limit = linear_address(block_end, 0);
  for (uint16_t i = 0; i < h.relocations; ++i) {
    const uint8_t* entry = file.data() + h.relocation_table + i * 4u;
    // An entry holds offset then segment, both relative to the load image.
    const uint32_t at = image_start + linear_address(load_le16(entry + 2), load_le16(entry));
    // The patched word must lie wholly inside the program's block.
    if (at < block_start || at + 2 > block_limit)
      return Error{"relocation " + std::to_string(i + 1) + " of the program points outside its memory"};
    // The load segment is added in 16 bits, so a word of FFF0h wraps like a segment.
    memory.write_word(at, static_cast<uint16_t>(memory.word(at) + p.load_segment));
  }
  // The header's CS and SS are relative to the load segment.
  p.cs = static_cast<uint16_t>(p.load_segment + h.cs);
  p.ip = h.ip;
  p.ss = static_cast<uint16_t>(p.load_segment + h.ss);
  p.sp = h.sp;
  return p;
}

}  // namespace sfx
