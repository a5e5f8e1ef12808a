/*
 * Loads small programs built by mz_file into a fresh 640 KB arena and checks the resulting memory,
 * registers and arena blocks against what DOS would produce. Each table test wipes memory and
 * builds its own arena so cases don't affect one another.
 */
#include "host/pc/mz_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_program.h"

namespace sfx {
namespace {

using namespace std::string_literals;

constexpr uint16_t FIRST_HEADER = 0x0800;
constexpr uint16_t ARENA_END = 0xA000;
// 24 bytes: one string, the empty string closing the list, a count word of 1, and the program's
// path; it rounds up to two paragraphs.
const std::string ENVIRONMENT = "PATH=C:\\\0\0\1\0C:\\DISK.EXE\0"s;

class LoaderTest : public ::testing::Test {
 protected:
  Result<LoadedProgram> load(const TestProgram& p, const std::string& tail = "") {
    const std::vector<uint8_t> file = mz_file(p);
    return load_mz_program(file, std::span(reinterpret_cast<const uint8_t*>(ENVIRONMENT.data()), ENVIRONMENT.size()),
                           tail, memory_, arena_);
  }
  std::string text(uint32_t address, uint32_t count) const {
    const auto bytes = memory_.view(address, count);
    return {bytes.begin(), bytes.end()};
  }

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(PC_MEMORY_BYTES);
  GuestMemory memory_{bytes_};
  MemoryArena arena_{memory_, FIRST_HEADER, ARENA_END};
};

TEST_F(LoaderTest, PrefixEnvironmentImageAndRelocationsAsDosMakesThem) {
  TestProgram p;
  // The words at offsets 2, 4 and 6 each get the load segment added by the three relocations.
  p.image = {0x90, 0x90, 0x34, 0x12, 0x00, 0x00, 0xF0, 0xFF};
  p.relocations = {{2, 0}, {4, 0}, {6, 0}};
  p.cs = 0;
  p.ip = 1;
  p.sp = 0x80;
  const auto loaded = load(p, " /V A:");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const LoadedProgram& l = *loaded;
  // The environment is allocated first, so it takes the arena's first block.
  EXPECT_EQ(l.environment, FIRST_HEADER + 1);
  EXPECT_EQ(text(linear_address(l.environment, 0), ENVIRONMENT.size()), ENVIRONMENT);
  EXPECT_EQ(l.psp, l.environment + 2 + 1);  // two paragraphs of strings, then the next header
  EXPECT_EQ(l.load_segment, l.psp + PSP_PARAGRAPHS);
  EXPECT_EQ(l.cs, l.load_segment);
  EXPECT_EQ(l.ip, 1);
  EXPECT_EQ(l.ss, l.load_segment + 1);  // the paragraph after the image
  EXPECT_EQ(l.sp, 0x80);

  const uint32_t image = linear_address(l.load_segment, 0);
  EXPECT_EQ(memory_.word(image + 2), static_cast<uint16_t>(0x1234 + l.load_segment));
  EXPECT_EQ(memory_.word(image + 4), l.load_segment);
  EXPECT_EQ(memory_.word(image + 6), static_cast<uint16_t>(0xFFF0 + l.load_segment));  // wraps like a segment

  const uint32_t psp = linear_address(l.psp, 0);
  EXPECT_EQ(memory_.word(psp), 0x20CD);  // int 20h
  EXPECT_EQ(memory_.word(psp + PSP_TOP_SEGMENT), ARENA_END);  // the whole free memory, as the header asks
  EXPECT_EQ(memory_.word(psp + PSP_ENVIRONMENT), l.environment);
  // Length byte 6, the six tail characters, then the carriage return.
  EXPECT_EQ(text(psp + PSP_TAIL_LENGTH, 8), "\x06 /V A:\r");
  // Drive byte 0 followed by eleven blanks.
  EXPECT_EQ(text(psp + PSP_FCB1, 12), std::string("\0           ", 12));
  // Far call target for DOS: int 21h then retf.
  EXPECT_EQ(text(psp + PSP_DOS_CALL, 3), "\xCD\x21\xCB");
  EXPECT_EQ(arena_.block_at(l.psp)->owner, l.psp);
  EXPECT_EQ(arena_.block_at(l.environment)->owner, l.psp);
}

TEST_F(LoaderTest, BlockSizeFollowsMinimumAndMaximum) {
  struct Case {
    uint16_t min_alloc, max_alloc;
    uint16_t expected_paragraphs;  // of the program's block
    bool loaded_high;
  } cases[] = {
      {0x20, 0xFFFF, ARENA_END - FIRST_HEADER - 4, false},  // all there is
      {0x20, 0x40, 0x10 + 1 + 0x40, false},
      {0x20, 0x10, 0x10 + 1 + 0x20, false},  // the minimum wins over a smaller maximum
      {0, 0, ARENA_END - FIRST_HEADER - 4, true},
  };
  for (const Case& c : cases) {
    memory_.fill(0, 0, PC_MEMORY_BYTES);
    MemoryArena arena(memory_, FIRST_HEADER, ARENA_END);
    TestProgram p;
    p.image = {0xCD, 0x20};
    p.min_alloc = c.min_alloc;
    p.max_alloc = c.max_alloc;
    const std::vector<uint8_t> file = mz_file(p);
    const auto loaded = load_mz_program(
        file, std::span(reinterpret_cast<const uint8_t*>(ENVIRONMENT.data()), ENVIRONMENT.size()), "", memory_, arena);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const ArenaBlock* block = arena.block_at(loaded->psp);
    EXPECT_EQ(block->paragraphs, c.expected_paragraphs) << c.min_alloc << " " << c.max_alloc;
    // Loaded high, the one-paragraph image fills the block's last paragraph.
    EXPECT_EQ(loaded->load_segment, c.loaded_high ? block->end() - 1 : loaded->psp + PSP_PARAGRAPHS);
    // The image bytes CDh 20h read back as a little-endian word wherever it was loaded.
    EXPECT_EQ(memory_.word(linear_address(loaded->load_segment, 0)), 0x20CD);
  }
}

TEST_F(LoaderTest, ProgramsDosCouldNotLoad) {
  const auto program = [](auto change) {
    TestProgram p;
    // A 64-byte image; each case then corrupts one part of a valid file.
    p.image = std::vector<uint8_t>(64, 0x90);
    std::vector<uint8_t> file = mz_file(p);
    change(file);
    return file;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string tail;
    const char* error;
  } cases[] = {
      {"no signature", program([](auto& f) { f[0] = 'X'; }), "", "not an MZ program"},
      {"too short", {'M', 'Z', 0}, "", "not an MZ program"},
      {"image past the end", program([](auto& f) { f.resize(f.size() - 1); }), "", "beyond the file's 95 bytes"},
      {"header past the image", program([](auto& f) { f[8] = 7; }), "", "longer than its load image end"},
      {"relocations past the end", program([](auto& f) { f[6] = 40; }), "", "relocation table runs past"},
      {"relocation outside memory", program([](auto& f) { f[6] = 1, f[0x1C + 3] = 0xA0; }), "",
       "relocation 1 of the program points outside its memory"},
      {"too large", program([](auto& f) { f[10] = 0xFF, f[11] = 0xFF; }), "", "the program needs"},
      {"long tail", program([](auto&) {}), std::string(127, 'x'), "DOS takes at most 126"},
  };
  for (const Case& c : cases) {
    memory_.fill(0, 0, PC_MEMORY_BYTES);
    MemoryArena arena(memory_, FIRST_HEADER, ARENA_END);
    const auto loaded = load_mz_program(
        c.file, std::span(reinterpret_cast<const uint8_t*>(ENVIRONMENT.data()), ENVIRONMENT.size()), c.tail, memory_,
        arena);
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_NE(loaded.error().find(c.error), std::string::npos) << c.name << ": " << loaded.error();
  }
}

}  // namespace
}  // namespace sfx
