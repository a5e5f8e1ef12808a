// Small hand-assembled programs on the emulated PC: what it serves, and how a
// program that goes wrong is stopped and reported.
#include "host/pc/real_mode_pc.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/instrumented_dos.h"
#include "testing/test_program.h"

namespace sfx {
namespace {

class PcTest : public ::testing::Test {
 protected:
  ProgramRun run(const TestProgram& p, const PcOptions& options = {}, MachineFaults faults = {},
                 const std::string& keys = "") {
    MachineConfig config;
    config.program = "/nonexistent/PROG.EXE";
    config.drives['A'] = *drive_spec_named("1.44M");
    std::ostringstream screen;
    EmulatedDos machine(config, std::make_unique<ScriptedKeys>(keys), screen);
    InstrumentedDos dos(machine, std::move(faults));
    const auto result = run_on_pc(dos, mz_file(p), options);
    screen_ = screen.str();
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : ProgramRun{};
  }
  static TestProgram code(std::vector<uint8_t> bytes) {
    TestProgram p;
    p.image = std::move(bytes);
    return p;
  }

  std::string screen_;
};

TEST_F(PcTest, ProgramsThatGoWrongAreStoppedWithWhereAndWhy) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    const char* fault;  // after "the program stopped at SSSS:"
  } cases[] = {
      {"invalid opcode", {0x90, 0x0F, 0x0B}, "0001: invalid opcode 0Fh 0Bh"},
      {"divide by zero", {0x31, 0xC9, 0xF7, 0xF1}, "0002: divide error"},
      {"breakpoint", {0x90, 0xCC}, "0002: breakpoint"},
      {"video interrupt", {0xB4, 0x0E, 0xCD, 0x10}, "0002: interrupt 10h (AH=0Eh) is not provided by this machine"},
      {"DOS function missing", {0xB4, 0x0B, 0xCD, 0x21}, "0002: interrupt 21h function 0Bh is not provided"},
      {"IOCTL other than 0Dh", {0xB8, 0x00, 0x44, 0xCD, 0x21}, "0003: interrupt 21h function 4400h is not provided"},
      {"large-partition write", {0xB9, 0xFF, 0xFF, 0xCD, 0x26}, "0003: interrupt 26h with a parameter packet"},
      {"jump into the BIOS", {0xEA, 0x00, 0x00, 0x00, 0xF0}, "0000: its code left the memory it owns"},
      {"port input", {0x90, 0xE4, 0x60}, "input from I/O port 60h is not provided"},
      {"port output", {0xE6, 0x61}, "output to I/O port 61h is not provided"},
      {"halt", {0xF4}, "0001: it halted the processor"},
      {"terminate from a code segment not the prefix", {0xCD, 0x20},
       "0000: Terminate Program (interrupt 20h) from code segment"},
      {"string without its dollar", {0xB4, 0x09, 0xCD, 0x21}, "0002: Display String (09h) without a closing '$'"},
      {"read past 1 MB", {0x66, 0xBB, 0x00, 0x00, 0x00, 0x10, 0x67, 0x8A, 0x03}, "it read beyond the machine's memory"},
  };
  for (const Case& c : cases) {
    const ProgramRun outcome = run(code(c.code));
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    EXPECT_EQ(outcome.fault.rfind("the program stopped at ", 0), 0u) << c.name << ": " << outcome.fault;
    EXPECT_NE(outcome.fault.find(c.fault), std::string::npos) << c.name << ": " << outcome.fault;
  }
}

TEST_F(PcTest, RunawayEndsAtTheBudgetWhichEachRequestRenews) {
  PcOptions options;
  options.runaway_code_bytes = 100000;
  // jmp $
  ProgramRun outcome = run(code({0xEB, 0xFE}), options);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_NE(outcome.fault.find(":0000: it ran 100,002 bytes of code without a DOS request (a runaway)"),
            std::string::npos)
      << outcome.fault;

  // 40,000 rounds of a short loop with a DOS request in each: mov si, 40000;
  // again: mov ah, 19h; int 21h; mov cx, 8; wait: loop wait; dec si; jnz again;
  // mov ax, 4C00h; int 21h
  outcome = run(code({0xBE, 0x40, 0x9C, 0xB4, 0x19, 0xCD, 0x21, 0xB9, 0x08, 0x00, 0xE2, 0xFE, 0x4E, 0x75, 0xF4,
                      0xB8, 0x00, 0x4C, 0xCD, 0x21}),
                options);
  EXPECT_EQ(outcome.exit_status, 0) << outcome.fault;
}

TEST_F(PcTest, EndsAsDosEndsPrograms) {
  TestProgram terminate = code({0xCD, 0x20});
  terminate.cs = 0xFFF0;  // the prefix
  terminate.ip = 0x100;
  ProgramRun outcome = run(terminate);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.fault, "");

  outcome = run(code({0xB8, 0x07, 0x4C, 0xCD, 0x21}));  // mov ax, 4C07h; int 21h
  EXPECT_EQ(outcome.exit_status, 7);

  outcome = run(code({0xB4, 0x07, 0xCD, 0x21, 0xEB, 0xFA}), {}, {}, "ab");  // read keys until there are none
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_TRUE(outcome.input_ran_out);
  EXPECT_EQ(outcome.fault, "");
}

// push cs; pop ds; mov dx, text; mov ah, 9; int 21h; mov dl, '!'; mov ah, 2;
// int 21h; mov ax, 4C00h; int 21h; text: "Hello$"
TEST_F(PcTest, ConsoleOutputAndTheCommandTail) {
  run(code({0x0E, 0x1F, 0xBA, 0x14, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB2, 0x21, 0xB4, 0x02, 0xCD, 0x21, 0xB8, 0x00,
            0x4C, 0xCD, 0x21, 'H', 'e', 'l', 'l', 'o', '$'}));
  EXPECT_EQ(screen_, "Hello!");

  // The tail from the prefix (DS at entry) to standard output: mov cl, [80h];
  // xor ch, ch; mov dx, 81h; mov bx, 1; mov ah, 40h; int 21h; mov ax, 4C00h; int 21h
  PcOptions options;
  options.command_tail = " /T A:";
  run(code({0x8A, 0x0E, 0x80, 0x00, 0x30, 0xED, 0xBA, 0x81, 0x00, 0xBB, 0x01, 0x00, 0xB4, 0x40, 0xCD, 0x21, 0xB8,
            0x00, 0x4C, 0xCD, 0x21}),
      options);
  EXPECT_EQ(screen_, " /T A:");
}

// Shrinks its own block, allocates another, writes "mov ax, 4C05h; int 21h"
// there and jumps to it: memory it was given is memory it may run.
TEST_F(PcTest, MemoryFromTheArenaIsTheProgramsOwn) {
  const std::vector<uint8_t> program = {
      0xBB, 0x00, 0x01, 0xB4, 0x4A, 0xCD, 0x21,                    // mov bx, 100h; mov ah, 4Ah; int 21h
      0xBB, 0x10, 0x00, 0xB4, 0x48, 0xCD, 0x21,                    // mov bx, 10h; mov ah, 48h; int 21h
      0x8E, 0xC0,                                                  // mov es, ax
      0x26, 0xC7, 0x06, 0x00, 0x00, 0xB8, 0x05,                    // mov word es:[0], 05B8h
      0x26, 0xC7, 0x06, 0x02, 0x00, 0x4C, 0xCD,                    // mov word es:[2], 0CD4Ch
      0x26, 0xC6, 0x06, 0x04, 0x00, 0x21,                          // mov byte es:[4], 21h
      0x06, 0x6A, 0x00, 0xCB,                                      // push es; push 0; retf
  };
  EXPECT_EQ(run(code(program)).exit_status, 5);

  // Each request refused, as the machine can be told to: a resize of its own
  // block, and an allocation after it. jc refused; mov ax, 4C00h; int 21h;
  // refused: mov ax, 4C03h; int 21h
  const std::vector<uint8_t> shrink = {0xBB, 0x00, 0x01, 0xB4, 0x4A, 0xCD, 0x21};
  const std::vector<uint8_t> allocate = {0xBB, 0x10, 0x00, 0xB4, 0x48, 0xCD, 0x21};
  const std::vector<uint8_t> tail = {0x72, 0x05, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 0xB8, 0x03, 0x4C, 0xCD, 0x21};
  for (const bool resize : {true, false}) {
    std::vector<uint8_t> request = shrink;
    if (!resize) request.insert(request.end(), allocate.begin(), allocate.end());
    request.insert(request.end(), tail.begin(), tail.end());
    MachineFaults faults;
    EXPECT_EQ(run(code(request), {}, faults).exit_status, 0) << resize;
    faults.resize_fails = resize;
    faults.allocate_fails = !resize;
    EXPECT_EQ(run(code(request), {}, faults).exit_status, 3) << resize;
  }
}

// Absolute Disk Write returns with the flags it was called with still on the
// stack. The write fails (nothing is formatted); the program ends with the
// stack's growth plus 16 for the carry.
TEST_F(PcTest, AbsoluteDiskWriteLeavesTheFlagsOnTheStack) {
  const std::vector<uint8_t> program = {
      0x0E, 0x1F, 0x89, 0xE6,                    // push cs; pop ds; mov si, sp
      0xB0, 0x00, 0xB9, 0x01, 0x00,              // mov al, 0; mov cx, 1
      0xBA, 0x00, 0x00, 0xBB, 0x00, 0x00,        // mov dx, 0; mov bx, 0
      0xCD, 0x26, 0x19, 0xC9, 0x89, 0xE7, 0x5A,  // int 26h; sbb cx, cx; mov di, sp; pop dx
      0x29, 0xFE, 0x83, 0xE1, 0x10, 0x01, 0xCE,  // sub si, di; and cx, 10h; add si, cx
      0x89, 0xF0, 0xB4, 0x4C, 0xCD, 0x21,        // mov ax, si; mov ah, 4Ch; int 21h
  };
  TestProgram p = code(program);
  p.image.resize(p.image.size() + 512);  // the sector to write
  EXPECT_EQ(run(p).exit_status, 2 + 16);
}

}  // namespace
}  // namespace sfx
