/*
 * Checks that the shared table loads with its functions and that a second call returns the same
 * table. It also checks that an absent library, or one without uc_open, fails with a single-line
 * message beginning as expected. A second test runs the command-line tool under the dynamic
 * loader's library trace and checks that only a plain run of a packed program's own code loads the
 * emulator library.
 */
#include "host/pc/unicorn_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/command_runner.h"

namespace sfx {
namespace {

TEST(UnicornLibrary, LoadsEveryFunctionOrSaysInOneLineWhyNot) {
  const auto loaded = unicorn_library();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_NE((*loaded)->emu_start, nullptr);
  // Equal pointers show that the static result is reused rather than loaded again.
  EXPECT_EQ(unicorn_library().value(), *loaded);  // loaded once

  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {"libsfx-no-such-library.so.9",
       "the CPU emulator library cannot be loaded: libsfx-no-such-library.so.9: cannot open shared object file"},
      {"libm.so.6", "the CPU emulator library cannot be loaded: libm.so.6 has no function uc_open"},
  };
  for (const Case& c : cases) {
    const auto failed = load_unicorn_library(c.file);
    ASSERT_FALSE(failed.ok()) << c.file;
    // rfind at position 0 is a prefix test, which leaves the dynamic loader's own wording free
    // after it.
    EXPECT_EQ(failed.error().rfind(c.error, 0), 0u) << failed.error();
    EXPECT_EQ(failed.error().find('\n'), std::string::npos) << failed.error();
  }
}

// The dynamic loader names every library it loads (LD_DEBUG=libs): the
// emulator is loaded by `run` of a file's own program, by nothing else.
TEST(UnicornLibrary, OnlyRunOfTheFilesProgramLoadsIt) {
  testing::CommandRunner dir("unicorn_loading");
  dir.write("disk.img", std::vector<uint8_t>(368640, 0xF6));
  dir.write("keys.txt", std::string("\nN"));
  ASSERT_EQ(dir.run("pack -q disk.img -o disk.exe").status, 0) << dir.read("err.txt");
  struct Case {
    const char* args;
    bool loads;
  } cases[] = {
      {"--version", false},
      {"extract -q disk.exe -o copy.img", false},
      {"run -q --host-build disk.exe --output host-{n}.img", false},
      {"run -q disk.exe", true},
  };
  for (const Case& c : cases) {
    const testing::CommandOutcome outcome = dir.run(c.args, "keys.txt", "LD_DEBUG=libs");
    EXPECT_EQ(outcome.status, 0) << c.args << "\n" << outcome.err;
    // Confirms the trace is really on, so the absence of libunicorn in the next check means
    // something.
    EXPECT_NE(outcome.err.find("find library="), std::string::npos) << c.args;  // the loader did report
    EXPECT_EQ(outcome.err.find("libunicorn") != std::string::npos, c.loads) << c.args;
  }
}

}  // namespace
}  // namespace sfx
