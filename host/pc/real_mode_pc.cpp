/*
 * Runs a loaded MZ program on a 16-bit x86 emulator over one host buffer that is both the
 * emulator's memory and the GuestMemory that the DOS services read and write. run builds the
 * memory, the arena and the loaded program, installs the hooks, sets the entry registers and
 * starts emulation. The hooks for interrupts, translated blocks, invalid opcodes and port I/O each
 * go through guarded, which turns any exception into an outcome. finish records outcome_ and stops
 * the emulator, and any hook that runs after that only stops it again. When the emulator returns,
 * run rethrows a captured non-std exception, derives an outcome from the emulator's error if no
 * hook set one, and ejects the diskettes.
 */
#include "host/pc/real_mode_pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "host/pc/dos_interrupts.h"
#include "host/pc/guest_memory.h"
#include "host/pc/memory_arena.h"
#include "host/pc/mz_loader.h"
#include "host/text/grouped_number.h"
#include "host/pc/unicorn_library.h"

namespace sfx {
namespace {

// Where DOS's own data would end and the memory arena starts.
constexpr uint16_t FIRST_ARENA_HEADER = 0x0800;
// An address the processor never reaches, for uc_emu_start's end.
constexpr uint64_t NEVER_REACHED = 0x1000000;

// Masks to the low 8 bits and prints two uppercase hex digits with an h suffix, so 10Bh gives
// "0Bh". The 8-byte buffer holds those three characters and the terminator.
std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

// Prints the low 16 bits without padding, so port 60h prints as "60h" and 3F8h as "3F8h".
std::string hex_word(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", value & 0xFFFF);
  return text;
}

// Gives names to the exception numbers that a fault line spells out. Any other number returns
// nullptr, and serve_interrupt then prints the number itself.
const char* exception_name(uint32_t number) {
  switch (number) {
    case 0: return "divide error";
    case 1: return "single-step trap";
    case 3: return "breakpoint (INT 3)";
    case 4: return "overflow trap (INTO)";
    case 5: return "BOUND range exceeded";
    case 6: return "invalid opcode";
    case 7: return "no coprocessor";
    case 8: return "double fault";
    case 12: return "stack fault";
    case 13: return "general protection fault";
    case 16: return "coprocessor error";
    default: return nullptr;
  }
}

// Deleter for bytes_. The buffer comes from std::aligned_alloc, so it must be released with
// std::free and not with delete.
struct FreeMemory {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Hooks receive this object as their user pointer, so it must stay at one address while the engine
// is open; copying is deleted for that reason.
class RealModePc {
 public:
  RealModePc(const UnicornLibrary& unicorn, MachineDos& dos, const PcOptions& options)
      : unicorn_(unicorn), dos_(dos), options_(options) {}
  // uc_ is set only if open got that far. bytes_, which the engine maps, is freed later because
  // members are destroyed after the destructor body.
  ~RealModePc() {
    if (uc_ != nullptr) unicorn_.close(uc_);
  }
  RealModePc(const RealModePc&) = delete;
  RealModePc& operator=(const RealModePc&) = delete;

  Result<ProgramRun> run(std::span<const uint8_t> exe);

 private:
  // Hooks: called by Unicorn from emulated code; they never throw.
  static void on_interrupt(uc_engine* uc, uint32_t number, void* self);
  static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static bool on_invalid_opcode(uc_engine* uc, void* self);
  static uint32_t on_port_in(uc_engine* uc, uint32_t port, int size, void* self);
  static void on_port_out(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);

  template <class Body>
  void guarded(Body&& body) noexcept;
  void serve_interrupt(uint32_t number);
  void check_block(uint64_t address, uint32_t size);
  CpuRegisters read_registers();
  void write_registers(const CpuRegisters& r);
  void note_owned_memory();
  bool owns(uint64_t address) const;
  // A normal end: the program's own status and an empty fault.
  void end(uint8_t status) { finish(status, {}); }
  void stop_at(uint16_t cs, uint16_t ip, const std::string& what);
  void stop_here(const std::string& what);
  void finish(uint8_t status, std::string fault);

  const UnicornLibrary& unicorn_;
  MachineDos& dos_;
  PcOptions options_;
  uc_engine* uc_ = nullptr;
  // The host buffer mapped as the guest's whole memory. memory_ and the engine both view it, so it
  // must outlive uc_.
  std::unique_ptr<uint8_t, FreeMemory> bytes_;
  std::optional<GuestMemory> memory_;
  std::optional<MemoryArena> arena_;
  std::optional<DosInterrupts> interrupts_;
  uint16_t psp_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> owned_;  // [start, end) of the program's blocks
  uint64_t code_bytes_ = 0;                           // run since the last DOS request
  // Start address of the last block found inside owned memory, named in the fault when code leaves
  // that memory.
  uint64_t last_block_ = 0;
  // Once set, every later hook only stops the emulator, and run returns this value.
  std::optional<ProgramRun> outcome_;
  // Raised by the machine's owner (a diskette that cannot be saved, an
  // interrupt from the user): carried past the emulator and raised again.
  std::exception_ptr escaped_;
};

Result<ProgramRun> RealModePc::run(std::span<const uint8_t> exe) {
  // Unicorn maps host memory page by page, so the buffer starts on a 4096-byte boundary.
  bytes_.reset(static_cast<uint8_t*>(std::aligned_alloc(4096, PC_MEMORY_BYTES)));
  if (!bytes_) return Error{"no memory for the emulated PC"};
  // aligned_alloc leaves the contents indeterminate, and both the loader and guest code see this
  // memory as it is.
  std::fill_n(bytes_.get(), PC_MEMORY_BYTES, 0);
  memory_.emplace(std::span<uint8_t>(bytes_.get(), PC_MEMORY_BYTES));
  // The arena covers the segments from FIRST_ARENA_HEADER up to CONVENTIONAL_MEMORY_END expressed
  // in 16-byte paragraphs.
  arena_.emplace(*memory_, FIRST_ARENA_HEADER, static_cast<uint16_t>(CONVENTIONAL_MEMORY_END / 16));
  // Returns the prefix segment and the entry CS:IP and SS:SP that are used below.
  auto loaded = load_mz_program(exe, dos_.environment_block(), options_.command_tail, *memory_, *arena_);
  if (!loaded) return Error{loaded.error()};
  psp_ = loaded->psp;
  interrupts_.emplace(dos_, *memory_, *arena_, psp_);
  // Takes the owned ranges before any code runs, so the first block hook already has something to
  // check against.
  note_owned_memory();

  // Each step runs only if every earlier step succeeded, so the first error is the one reported.
  // uc_ stays set on failure so the destructor can close it.
  uc_err err = unicorn_.open(UC_ARCH_X86, UC_MODE_16, &uc_);
  if (err == UC_ERR_OK) err = unicorn_.mem_map_ptr(uc_, 0, PC_MEMORY_BYTES, UC_PROT_ALL, bytes_.get());
  // The handle is overwritten each time and never used again; hooks last as long as the engine
  // does.
  uc_hook hook;
  // A begin of 1 with an end of 0 (begin greater than end) makes Unicorn apply the hook at every
  // address.
  if (err == UC_ERR_OK)
    err = unicorn_.hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0);
  if (err == UC_ERR_OK)
    err = unicorn_.hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0);
  if (err == UC_ERR_OK)
    err = unicorn_.hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(on_invalid_opcode), this, 1, 0);
  // UC_HOOK_INSN with an instruction id hooks IN and OUT separately, each with a callback that
  // receives the port.
  if (err == UC_ERR_OK)
    err = unicorn_.hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_port_in), this, 1, 0, UC_X86_INS_IN);
  if (err == UC_ERR_OK)
    err = unicorn_.hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_port_out), this, 1, 0, UC_X86_INS_OUT);
  if (err != UC_ERR_OK) return Error{std::string("the emulated processor cannot start: ") + unicorn_.strerror(err)};
  // Code translated from bytes that DOS then overwrites (a file read into
  // memory, say) must be translated anew.
  memory_->on_write = [this](uint32_t address, uint32_t count) {
    // Drops translated blocks over [address, address + count), so the next fetch from there
    // translates the new bytes.
    unicorn_.ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), uint64_t{address}, uint64_t{address} + count);
  };

  // The registers as DOS hands them over.
  CpuRegisters r{};
  r.ax = 0;  // both command-line drives valid
  r.cx = 0x00FF;
  // DS and ES point at the prefix, where the program finds its command tail at offset 80h.
  r.dx = psp_;
  r.ds = r.es = psp_;
  r.cs = loaded->cs;
  r.ip = loaded->ip;
  r.ss = loaded->ss;
  r.sp = loaded->sp;
  r.si = r.ip;
  r.di = r.sp;
  r.bp = 0x091C;
  r.flags = 0x0202;  // interrupts enabled
  write_registers(r);
  // write_registers leaves CS and SS alone, so they are written one by one here. emu_start
  // receives the linear form of CS:IP.
  unicorn_.reg_write(uc_, UC_X86_REG_CS, &r.cs);
  unicorn_.reg_write(uc_, UC_X86_REG_SS, &r.ss);

  // Runs until a hook calls emu_stop or an error ends emulation. NEVER_REACHED only supplies an
  // end address outside the mapped memory.
  err = unicorn_.emu_start(uc_, linear_address(r.cs, r.ip), NEVER_REACHED, 0, 0);
  // An exception from the machine's owner is raised only now, after the emulator's frames have
  // returned.
  if (escaped_) std::rethrow_exception(escaped_);
  // No hook decided the outcome, so the emulator's return value explains the stop. UC_ERR_OK here
  // is reported as a halt.
  if (!outcome_) {
    switch (err) {
      case UC_ERR_OK: stop_here("it halted the processor"); break;
      case UC_ERR_READ_UNMAPPED: stop_here("it read beyond the machine's memory"); break;
      case UC_ERR_WRITE_UNMAPPED: stop_here("it wrote beyond the machine's memory"); break;
      case UC_ERR_FETCH_UNMAPPED: stop_here("its code ran beyond the machine's memory"); break;
      default: stop_here(std::string("the emulated processor stopped: ") + unicorn_.strerror(err)); break;
    }
  }
  // Reached after either a normal end or a fault. The early error returns and a rethrow do not get
  // here.
  dos_.eject_all();
  return *outcome_;
}

void RealModePc::on_interrupt(uc_engine*, uint32_t number, void* self) {
  auto* pc = static_cast<RealModePc*>(self);
  pc->guarded([&] { pc->serve_interrupt(number); });
}

void RealModePc::on_block(uc_engine*, uint64_t address, uint32_t size, void* self) {
  auto* pc = static_cast<RealModePc*>(self);
  pc->guarded([&] { pc->check_block(address, size); });
}

// The fault names the opcode bytes at CS:IP, up to three of them and only those inside memory, for
// example "invalid opcode 0Fh 0Bh".
bool RealModePc::on_invalid_opcode(uc_engine*, void* self) {
  auto* pc = static_cast<RealModePc*>(self);
  pc->guarded([&] {
    uint16_t cs = 0, ip = 0;
    pc->unicorn_.reg_read(pc->uc_, UC_X86_REG_CS, &cs);
    pc->unicorn_.reg_read(pc->uc_, UC_X86_REG_IP, &ip);
    std::string what = "invalid opcode";
    const uint32_t at = linear_address(cs, ip);
    for (uint32_t i = 0; i < 3 && pc->memory_->holds(at + i, 1); ++i) what += " " + hex_byte(pc->memory_->byte(at + i));
    pc->stop_at(cs, ip, what);
  });
  // Returning false leaves the instruction unhandled, so the emulator stops. outcome_ is already
  // set, and run keeps it over the error.
  return false;
}

uint32_t RealModePc::on_port_in(uc_engine*, uint32_t port, int, void* self) {
  auto* pc = static_cast<RealModePc*>(self);
  pc->guarded([&] { pc->stop_here("input from I/O port " + hex_word(port) + " is not provided by this machine"); });
  // The value handed to IN does not matter, because finish has already stopped the run.
  return 0xFFFFFFFF;
}

void RealModePc::on_port_out(uc_engine*, uint32_t port, int, uint32_t, void* self) {
  auto* pc = static_cast<RealModePc*>(self);
  pc->guarded([&] { pc->stop_here("output to I/O port " + hex_word(port) + " is not provided by this machine"); });
}

template <class Body>
void RealModePc::guarded(Body&& body) noexcept {
  // Once the run has an outcome, whatever the processor still does is moot.
  if (outcome_) {
    unicorn_.emu_stop(uc_);
    return;
  }
  // Unwinding must not cross the emulator's frames.
  try {
    body();
  } catch (const std::exception& e) {
    finish(1, std::string("the emulated PC failed: ") + e.what());
  } catch (...) {
    // Anything else is kept in escaped_ so run can rethrow it once Unicorn has returned. The run
    // ends here without unwinding through the emulator.
    escaped_ = std::current_exception();
    finish(1, {});
    unicorn_.emu_stop(uc_);
  }
}

void RealModePc::serve_interrupt(uint32_t number) {
  CpuRegisters r = read_registers();
  // A software interrupt leaves IP behind its two bytes, an exception on the
  // instruction that raised it.
  const uint32_t at = linear_address(r.cs, static_cast<uint16_t>(r.ip - 2));
  // Example: INT 21h at offset 0002 leaves IP at 0004, and the bytes at 0002 are CDh 21h, so it is
  // served. A divide error leaves IP on the DIV instruction, whose two preceding bytes do not
  // match CDh 00h.
  const bool software = memory_->holds(at, 2) && memory_->byte(at) == 0xCD && memory_->byte(at + 1) == number;
  if (!software) {
    const char* name = exception_name(number);
    return stop_at(r.cs, r.ip, name ? name : "processor exception " + std::to_string(number));
  }
  const uint16_t ip_of_int = static_cast<uint16_t>(r.ip - 2);
  try {
    // The handler reads and changes r, and its changes reach the processor only if it returns
    // normally.
    interrupts_->serve(static_cast<uint8_t>(number), r);
    write_registers(r);
    // A request may have allocated, resized or freed blocks, so the owned ranges are rebuilt.
    note_owned_memory();
    // Each served request renews the runaway budget.
    code_bytes_ = 0;
  } catch (const ProgramEnded& ended) {
    end(ended.status);
  } catch (const InputExhausted&) {
    // Keys ran out: status 1 with no fault line, and input_ran_out marks the outcome so the caller
    // can tell it from a crash.
    finish(1, {});
    outcome_->input_ran_out = true;
  } catch (const MachineFault& fault) {
    // A refused request is reported at the INT instruction itself, not at the instruction after
    // it.
    stop_at(r.cs, ip_of_int, fault.what());
  }
}

void RealModePc::check_block(uint64_t address, uint32_t size) {
  // Counts the size of each translated block every time it runs, not the number of instructions.
  code_bytes_ += size;
  if (!owns(address)) {
    uint32_t eip = 0;
    unicorn_.reg_read(uc_, UC_X86_REG_EIP, &eip);
    // An EIP above FFFFh means IP ran off the end of the segment rather than jumping elsewhere, so
    // the fault names CS:FFFF.
    if (eip > 0xFFFF) {
      uint16_t cs = 0;
      unicorn_.reg_read(uc_, UC_X86_REG_CS, &cs);
      return stop_at(cs, 0xFFFF, "its code ran past the end of its code segment");
    }
    char last[16];
    std::snprintf(last, sizeof last, "%05llXh", static_cast<unsigned long long>(last_block_));
    return stop_here(std::string("its code left the memory it owns (the last code inside was at linear address ") +
                     last + ")");
  }
  // The comparison is strict. With a budget of 100000, a 2-byte jmp $ stops at its 50,001st block,
  // which is 100,002 bytes.
  if (code_bytes_ > options_.runaway_code_bytes)
    return stop_here("it ran " + grouped_number(code_bytes_) + " bytes of code without a DOS request (a runaway)");
  // Updated only for blocks inside owned memory, so the fault names the last code that was inside.
  last_block_ = address;
}

// Linear search over half-open byte ranges.
bool RealModePc::owns(uint64_t address) const {
  for (const auto& [start, end] : owned_)
    if (address >= start && address < end) return true;
  return false;
}

// Converts each block the prefix owns from paragraphs to bytes. A block at segment 1000h whose
// end() is 1100h gives [10000h, 11000h).
void RealModePc::note_owned_memory() {
  owned_.clear();
  for (const ArenaBlock& b : arena_->blocks())
    if (b.owner == psp_) owned_.emplace_back(uint64_t{b.segment} * 16, uint64_t{b.end()} * 16);
  // The program's own block first: nearly every check ends there.
  std::stable_partition(owned_.begin(), owned_.end(), [&](const auto& range) { return range.first == psp_ * 16u; });
}

// One batch read of the 16-bit registers. FLAGS is the low half of EFLAGS.
CpuRegisters RealModePc::read_registers() {
  CpuRegisters r{};
  uint32_t eflags = 0;
  int ids[] = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI, UC_X86_REG_DI,
               UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS,
               UC_X86_REG_IP, UC_X86_REG_EFLAGS};
  void* values[] = {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.bp, &r.sp, &r.cs, &r.ds, &r.es, &r.ss, &r.ip, &eflags};
  unicorn_.reg_read_batch(uc_, ids, values, static_cast<int>(std::size(ids)));
  r.flags = static_cast<uint16_t>(eflags);
  return r;
}

// Everything an interrupt may change; CS, SS and IP stay as they are.
void RealModePc::write_registers(const CpuRegisters& r) {
  // Keeps the upper half of EFLAGS and replaces only the low 16 bits with r.flags.
  uint32_t eflags = 0;
  unicorn_.reg_read(uc_, UC_X86_REG_EFLAGS, &eflags);
  eflags = (eflags & 0xFFFF0000u) | r.flags;
  // Copied because the batch write takes non-const pointers.
  CpuRegisters w = r;
  int ids[] = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI, UC_X86_REG_DI,
               UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_EFLAGS};
  void* values[] = {&w.ax, &w.bx, &w.cx, &w.dx, &w.si, &w.di, &w.bp, &w.sp, &w.ds, &w.es, &eflags};
  unicorn_.reg_write_batch(uc_, ids, values, static_cast<int>(std::size(ids)));
}

// Reads the processor's current CS:IP to say where the program stopped.
void RealModePc::stop_here(const std::string& what) {
  uint16_t cs = 0, ip = 0;
  unicorn_.reg_read(uc_, UC_X86_REG_CS, &cs);
  unicorn_.reg_read(uc_, UC_X86_REG_IP, &ip);
  stop_at(cs, ip, what);
}

void RealModePc::stop_at(uint16_t cs, uint16_t ip, const std::string& what) {
  finish(1, "the program stopped at " + segment_offset_text(cs, ip) + ": " + what);
}

// A later call would replace the outcome, but guarded keeps hooks from getting this far once
// outcome_ is set.
void RealModePc::finish(uint8_t status, std::string fault) {
  ProgramRun run;
  run.exit_status = status;
  run.fault = std::move(fault);
  outcome_ = run;
  unicorn_.emu_stop(uc_);
}

}  // namespace

// The library is loaded on first use. Failing to load it is an error result, just like a program
// that cannot be loaded.
Result<ProgramRun> run_on_pc(MachineDos& dos, std::span<const uint8_t> exe, const PcOptions& options) {
  const auto unicorn = unicorn_library();
  if (!unicorn) return Error{unicorn.error()};
  RealModePc pc(**unicorn, dos, options);
  return pc.run(exe);
}

}  // namespace sfx
