// The DOS program's processor check, run from the program's first byte on a
// CPU emulator (Unicorn) made to push FLAGS as an 8086 or a 286 would: bits
// 12 to 15 always set on an 8086, 8088 or 186, always clear on a 286 in real
// mode. DOSBox offers no processor older than a 386, so this is where the
// refusal itself runs.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "realmode/dos_program.h"

namespace {

enum class Processor { i8086, i286, i386 };

struct Outcome {
  std::string printed;        // through DOS function 09h
  int exit_status = -1;       // through DOS function 4Ch
  int next_dos_function = -1; // the first other DOS request: the program went on
  bool image_unchanged = false;
};

struct Emulation {
  Processor processor;
  bool after_pushf = false;
  Outcome outcome;
};

uint16_t word_at(const unsigned char* bytes, std::size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

uint16_t read16(uc_engine* uc, int reg) {
  uint16_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}

// Unicorn's processor is a later one: the word that PUSHF has just stored is
// changed to what the emulated processor would have stored.
void on_instruction(uc_engine* uc, uint64_t address, uint32_t, void* user) {
  auto& e = *static_cast<Emulation*>(user);
  if (e.after_pushf && e.processor != Processor::i386) {
    const uint32_t top = read16(uc, UC_X86_REG_SS) * 16u + read16(uc, UC_X86_REG_SP);
    uint16_t flags = 0;
    uc_mem_read(uc, top, &flags, 2);
    flags = static_cast<uint16_t>((flags & 0x0FFF) | (e.processor == Processor::i8086 ? 0xF000 : 0));
    uc_mem_write(uc, top, &flags, 2);
  }
  uint8_t opcode = 0;
  uc_mem_read(uc, address, &opcode, 1);
  e.after_pushf = opcode == 0x9C;
}

void on_interrupt(uc_engine* uc, uint32_t number, void* user) {
  auto& e = *static_cast<Emulation*>(user);
  const uint16_t ax = read16(uc, UC_X86_REG_AX);
  if (number == 0x21 && ax >> 8 == 0x09) {
    uint32_t at = read16(uc, UC_X86_REG_DS) * 16u + read16(uc, UC_X86_REG_DX);
    for (char c = 0; uc_mem_read(uc, at++, &c, 1) == UC_ERR_OK && c != '$' && e.outcome.printed.size() < 200;) {
      e.outcome.printed += c;
    }
    return;
  }
  if (number == 0x21 && ax >> 8 == 0x4C) {
    e.outcome.exit_status = ax & 0xFF;
  } else {
    e.outcome.next_dos_function = number == 0x21 ? ax >> 8 : 0x100 + static_cast<int>(number);
  }
  uc_emu_stop(uc);
}

// Loads the program as DOS would (prefix at PREFIX:0, load image behind it,
// registers from the MZ header) and runs it to its first DOS request that is
// not a print.
Outcome run_program_start(Processor processor) {
  const unsigned char* exe = sfx::dos_program;
  const std::size_t header_bytes = word_at(exe, 8) * 16u;
  const std::vector<unsigned char> image(exe + header_bytes, exe + sfx::dos_program_size);
  constexpr uint16_t PREFIX = 0x1000;
  constexpr uint16_t LOAD = PREFIX + 16;

  uc_engine* uc = nullptr;
  EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
  uc_mem_map(uc, 0, 1u << 20, UC_PROT_ALL);
  uc_mem_write(uc, LOAD * 16u, image.data(), image.size());
  const uint16_t cs = static_cast<uint16_t>(LOAD + word_at(exe, 22));
  const uint16_t ip = word_at(exe, 20);
  const uint16_t ss = static_cast<uint16_t>(LOAD + word_at(exe, 14));
  const uint16_t sp = word_at(exe, 16);
  const uint16_t prefix = PREFIX;
  uc_reg_write(uc, UC_X86_REG_CS, &cs);
  uc_reg_write(uc, UC_X86_REG_IP, &ip);
  uc_reg_write(uc, UC_X86_REG_SS, &ss);
  uc_reg_write(uc, UC_X86_REG_SP, &sp);
  uc_reg_write(uc, UC_X86_REG_DS, &prefix);
  uc_reg_write(uc, UC_X86_REG_ES, &prefix);

  Emulation e{processor, false, {}};
  uc_hook instruction_hook, interrupt_hook;
  uc_hook_add(uc, &instruction_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), &e, 1, 0);
  uc_hook_add(uc, &interrupt_hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &e, 1, 0);
  EXPECT_EQ(uc_emu_start(uc, cs * 16u + ip, 0xFFFFF, 0, 1000000), UC_ERR_OK);

  std::vector<unsigned char> after(image.size());
  uc_mem_read(uc, LOAD * 16u, after.data(), after.size());
  e.outcome.image_unchanged = after == image;
  uc_close(uc);
  return e.outcome;
}

struct Case {
  const char* name;
  Processor processor;
  bool refused;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProcessorCheck : public ::testing::TestWithParam<Case> {};

// Refused: one line, exit status 1, no other DOS request, and not a byte of
// the program changed (its stack lies beyond the load image). Accepted: the
// program goes on to ask DOS for its version.
TEST_P(ProcessorCheck, RefusesProcessorsOlderThanThe386) {
  const Outcome outcome = run_program_start(GetParam().processor);
  if (GetParam().refused) {
    EXPECT_EQ(outcome.printed, "\r\nRequires a 386 or later processor\r\n");
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.next_dos_function, -1);
    EXPECT_TRUE(outcome.image_unchanged);
  } else {
    EXPECT_EQ(outcome.printed, "");
    EXPECT_EQ(outcome.exit_status, -1);
    EXPECT_EQ(outcome.next_dos_function, 0x30);
  }
}

const Case CASES[] = {
    {"i8086_8088_186", Processor::i8086, true},
    {"i286", Processor::i286, true},
    {"i386", Processor::i386, false},
};

INSTANTIATE_TEST_SUITE_P(Processors, ProcessorCheck, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
