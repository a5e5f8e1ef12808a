/*
 * Turns a software interrupt's registers into calls on the emulated DOS, and the answers back into
 * registers: serve dispatches by interrupt number, serve_int21 by AH, and IOCTL, absolute disk
 * write and the memory services have methods of their own. Guest buffers pass through copy_in and
 * copy_out, which check the range against the end of guest memory and throw a MachineFault naming
 * the buffer and its segment:offset. A request's bytes are copied in before the DOS call and
 * results copied back after it. Every answer reaches the program through set_result, and the
 * memory services ask the emulated DOS first and the PC's arena second.
 */
#include "host/pc/dos_interrupts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "diskette/device_params.h"

namespace sfx {
namespace {

// Open File accepts at most 127 path characters before the NUL; a longer path is answered with
// path not found rather than a fault.
constexpr uint16_t MAX_PATH_BYTES = 128;  // with its NUL
// Write File succeeds only on handles below this; any higher handle is a file, and the write is
// refused with access denied.
constexpr uint16_t FIRST_FILE_HANDLE = 5;  // 0..4 are devices

// Upper-case hex padded to `digits`, with a trailing h: hex(0x21, 2) gives "21h".
std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*Xh", digits, value);
  return text;
}

[[noreturn]] void not_provided(const std::string& what) {
  throw MachineFault(what + " is not provided by this machine");
}

// AX gets the value whether it is a result or an error code; only the carry flag tells the program
// which it is.
void set_result(CpuRegisters& r, DosResult result) {
  r.ax = result.value;
  if (result.failed)
    r.flags |= CARRY_FLAG;
  else
    r.flags &= static_cast<uint16_t>(~CARRY_FLAG);
}

// How many bytes of a generic IOCTL parameter block the request reads or
// fills; `head` is the block's first DP_LAYOUT bytes, where that is needed.
uint32_t ioctl_block_bytes(uint8_t minor, const uint8_t* head) {
  // Reading the layout count from `head` matters only for Set Device Parameters; the other minor
  // codes have fixed sizes, and unknown ones move no bytes.
  switch (minor) {
    case IOCTL_GET_DEVICE_PARAMS: return DP_LAYOUT_COUNT;
    case IOCTL_SET_DEVICE_PARAMS:
      // The count is capped at MAX_LAYOUT_ENTRIES, so a large count in guest memory cannot make
      // the block longer than that many entries.
      return DP_LAYOUT + std::min<uint32_t>(load_le16(head + DP_LAYOUT_COUNT), MAX_LAYOUT_ENTRIES) * LAYOUT_ENTRY_BYTES;
    case IOCTL_FORMAT_TRACK: return FORMAT_BLOCK_BYTES;
    case IOCTL_SET_ACCESS_FLAG: return 2;
    default: return 0;
  }
}

}  // namespace

// Returns a host copy of `count` guest bytes, so the DOS call never works on guest memory
// directly; `what` names the buffer in the fault.
std::vector<uint8_t> DosInterrupts::copy_in(uint16_t segment, uint16_t offset, uint32_t count, const char* what) const {
  const uint32_t address = linear_address(segment, offset);
  if (!memory_.holds(address, count))
    throw MachineFault(std::string(what) + " at " + segment_offset_text(segment, offset) +
                       " runs past the end of the machine's memory");
  const auto bytes = memory_.view(address, count);
  return {bytes.begin(), bytes.end()};
}

void DosInterrupts::copy_out(uint16_t segment, uint16_t offset, std::span<const uint8_t> bytes, const char* what) {
  const uint32_t address = linear_address(segment, offset);
  if (!memory_.holds(address, static_cast<uint32_t>(bytes.size())))
    throw MachineFault(std::string(what) + " at " + segment_offset_text(segment, offset) +
                       " runs past the end of the machine's memory");
  // Going through GuestMemory::write reports the range to on_write, so translated code covering it
  // can be dropped.
  memory_.write(address, bytes);
}

void DosInterrupts::serve(uint8_t number, CpuRegisters& r) {
  switch (number) {
    // Interrupt 20h ends the program only when CS is the program's own prefix segment; from
    // anywhere else it is a fault.
    case 0x20:
      // DOS finds the ending process through the code segment.
      if (r.cs != psp_)
        throw MachineFault("Terminate Program (interrupt 20h) from code segment " + hex(r.cs, 4) +
                           ", not the program's prefix " + hex(psp_, 4));
      dos_.terminate_program();
      return;
    case 0x21: serve_int21(r); return;
    case 0x26: serve_absolute_write(r); return;
    // Unserved interrupts throw, and the message includes AH so the caller can see which request
    // it was.
    default: not_provided("interrupt " + hex(number, 2) + " (AH=" + hex(r.ah(), 2) + ")");
  }
}

void DosInterrupts::serve_int21(CpuRegisters& r) {
  switch (r.ah()) {
    case 0x02:
      // DL holds the character, and DOS returns it in AL as well.
      dos_.display_char(static_cast<char>(r.dx));
      r.set_al(static_cast<uint8_t>(r.dx));
      return;
    case 0x07: r.set_al(dos_.read_key(false)); return;
    case 0x09: {
      // The scan for '$' covers at most 64 KB and stops at the end of memory: a string starting at
      // linear 10FFF0h can be searched only up to 110000h.
      const uint32_t start = linear_address(r.ds, r.dx);
      const uint32_t limit = std::min<uint32_t>(start + 0x10000, PC_MEMORY_BYTES);
      uint32_t end = start;
      while (end < limit && memory_.byte(end) != '$') ++end;
      if (end == limit) throw MachineFault("Display String (09h) without a closing '$'");
      // The copy keeps the closing '$', the only terminator the text passed to display_string has.
      const std::vector<uint8_t> text = copy_in(r.ds, r.dx, end - start + 1, "the text of Display String");
      dos_.display_string(reinterpret_cast<const char*>(text.data()));
      r.set_al('$');
      return;
    }
    case 0x0C:
      // Only subfunction 07h is served; it reads a key like function 07h but passes true to
      // read_key.
      if (r.al() != 0x07) not_provided("interrupt 21h function 0Ch with AL=" + hex(r.al(), 2));
      r.set_al(dos_.read_key(true));
      return;
    case 0x0D: dos_.reset_disk(); return;
    case 0x0E: r.set_al(dos_.select_drive(static_cast<uint8_t>(r.dx))); return;
    case 0x19: r.set_al(dos_.default_drive()); return;
    case 0x30: {
      const uint16_t version = dos_.version();  // major x 256 + minor; AL gets the major
      // The two bytes are swapped, so major 5, minor 0 (0500h) becomes AX=0005h: AL=5, AH=0.
      r.ax = static_cast<uint16_t>((version >> 8) | (version & 0xFF) << 8);
      r.bx = 0;
      r.cx = 0;
      return;
    }
    case 0x3D: {
      std::string path;
      // The path is read byte by byte up to its NUL, each byte checked against the end of memory.
      for (uint32_t at = linear_address(r.ds, r.dx);; ++at) {
        if (!memory_.holds(at, 1))
          throw MachineFault("the path of Open File runs past the end of the machine's memory");
        const uint8_t c = memory_.byte(at);
        if (c == 0) break;
        if (path.size() + 1 == MAX_PATH_BYTES) return set_result(r, {true, DOS_PATH_NOT_FOUND});
        path += static_cast<char>(c);
      }
      // AL, the access mode, is passed through to dos_.open unchanged.
      return set_result(r, dos_.open(path.c_str(), r.al()));
    }
    case 0x3E:
      dos_.close(r.bx);
      // Close always reports success and leaves AX as it was.
      return set_result(r, {false, r.ax});
    case 0x3F: {
      // The buffer is copied in first so that only the bytes read are replaced; on failure nothing
      // is written back.
      std::vector<uint8_t> buffer = copy_in(r.ds, r.dx, r.cx, "the buffer of Read File");
      const DosResult result = dos_.read(r.bx, buffer.data(), r.cx);
      if (!result.failed) copy_out(r.ds, r.dx, std::span(buffer).first(result.value), "the buffer of Read File");
      return set_result(r, result);
    }
    case 0x40: {
      const std::vector<uint8_t> text = copy_in(r.ds, r.dx, r.cx, "the text of Write File");
      dos_.write(r.bx, reinterpret_cast<const char*>(text.data()), r.cx);
      // The devices take everything; the machine's files are open for reading only.
      return set_result(r, r.bx < FIRST_FILE_HANDLE ? DosResult{false, r.cx} : DosResult{true, DOS_ACCESS_DENIED});
    }
    case 0x42: {
      // CX:DX is the signed-or-unsigned 32-bit offset, CX high; AL chooses the origin.
      const DosSeekResult result = dos_.seek(r.bx, r.al(), uint32_t{r.cx} << 16 | r.dx);
      // On success the new position goes to DX:AX: position 12345h gives DX=0001h, AX=2345h.
      if (!result.failed) r.dx = static_cast<uint16_t>(result.position >> 16);
      return set_result(r, {result.failed, static_cast<uint16_t>(result.position)});
    }
    case 0x44:
      // Only subfunction 0Dh, generic IOCTL, is served.
      if (r.al() != 0x0D) not_provided("interrupt 21h function " + hex(r.ax, 4));
      return serve_ioctl(r);
    case 0x48: return allocate_block(r);
    case 0x4A: return resize_block(r);
    // AL is the return code.
    case 0x4C: dos_.end_program(r.al()); return;
    default: not_provided("interrupt 21h function " + hex(r.ah(), 2));
  }
}

void DosInterrupts::serve_ioctl(CpuRegisters& r) {
  // BL is the drive, CH the category and CL the minor code; lock and unlock carry no parameter
  // block, and BH and DX go to ioctl_lock as they are.
  const uint8_t drive = static_cast<uint8_t>(r.bx);
  const uint8_t category = static_cast<uint8_t>(r.cx >> 8);
  const uint8_t minor = static_cast<uint8_t>(r.cx);
  if (minor == IOCTL_LOCK_VOLUME || minor == IOCTL_UNLOCK_VOLUME)
    return set_result(r, dos_.ioctl_lock(drive, category, minor, static_cast<uint8_t>(r.bx >> 8), r.dx));
  // Zeroed so that bytes beyond what the request reads start as 0, and so the first size lookup
  // sees a layout count of 0.
  uint8_t block[DEVICE_PARAMS_BYTES] = {};
  uint32_t bytes = ioctl_block_bytes(minor, block);
  if (minor == IOCTL_SET_DEVICE_PARAMS)  // its length depends on the layout count
    bytes = ioctl_block_bytes(minor, copy_in(r.ds, r.dx, DP_LAYOUT, "the parameter block").data());
  const auto in = copy_in(r.ds, r.dx, bytes, "the parameter block");
  std::copy(in.begin(), in.end(), block);
  const DosResult result = dos_.ioctl(drive, category, minor, block);
  // The same bytes go back whether or not the call failed, so Get Device Parameters returns its
  // answer in the guest's block.
  copy_out(r.ds, r.dx, std::span<const uint8_t>(block, bytes), "the parameter block");
  set_result(r, result);
}

void DosInterrupts::serve_absolute_write(CpuRegisters& r) {
  // AL is the drive, DX the first sector, CX the sector count and DS:BX the buffer; the CX=FFFFh
  // packet form is not served.
  if (r.cx == 0xFFFF) not_provided("interrupt 26h with a parameter packet (CX=FFFFh)");
  const std::vector<uint8_t> data =
      copy_in(r.ds, r.bx, uint32_t{r.cx} * EMULATED_SECTOR_BYTES, "the buffer of Absolute Disk Write");
  const DosResult result = dos_.absolute_write(r.al(), r.dx, r.cx, data.data());
  // The handler returns with a far return: the flags the interrupt pushed
  // stay on the stack.
  r.sp = static_cast<uint16_t>(r.sp - 2);
  // The word stored at SS:SP is the flags as they stand before set_result changes the carry below,
  // low byte first.
  const uint8_t flags[2] = {static_cast<uint8_t>(r.flags), static_cast<uint8_t>(r.flags >> 8)};
  copy_out(r.ss, r.sp, flags, "the stack");
  set_result(r, result);
}

void DosInterrupts::resize_block(CpuRegisters& r) {
  // For the program's own block the emulated DOS decides first; if it refuses, BX gets the block's
  // current size, or 0 if no block starts there.
  if (r.es == psp_ && !dos_.resize_program_block(r.bx)) {
    const ArenaBlock* own = arena_.block_at(psp_);
    r.bx = own ? own->paragraphs : 0;
    return set_result(r, {true, DOS_NOT_ENOUGH_MEMORY});
  }
  // ES is the block and BX the requested size; a refusal puts the most paragraphs that could be
  // had in BX.
  if (const auto refusal = arena_.resize(r.es, r.bx)) {
    r.bx = refusal->largest;
    return set_result(r, {true, refusal->error});
  }
  // Success leaves AX unchanged.
  set_result(r, {false, r.ax});
}

void DosInterrupts::allocate_block(CpuRegisters& r) {
  // The emulated DOS can refuse before the arena is asked; BX is then 0.
  if (!dos_.allocation_granted(r.bx)) {
    r.bx = 0;
    return set_result(r, {true, DOS_NOT_ENOUGH_MEMORY});
  }
  // The block is owned by the program's prefix and AX gets its segment; otherwise BX gets the
  // largest free block.
  if (const auto segment = arena_.allocate(r.bx, psp_)) return set_result(r, {false, *segment});
  r.bx = arena_.largest_free();
  set_result(r, {true, DOS_NOT_ENOUGH_MEMORY});
}

}  // namespace sfx
