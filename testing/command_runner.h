// For the tests: runs the sfxdisk command in a folder of its own, as a user
// would from a shell, and gives back exit status, output and errors.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sfx::testing {

struct CommandOutcome {
  int status;
  std::string out;
  std::string err;
};

class CommandRunner {
 public:
  explicit CommandRunner(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("sfx_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~CommandRunner() { std::filesystem::remove_all(dir_); }
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path at(const std::string& name) const { return dir_ / name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // `args` as a shell would split them; standard input from `input_file`
  // when given, else empty; `environment` ("NAME=value ...") for the command
  // alone. Without a controlling terminal, as from a script, so that nothing
  // is asked on the terminal the tests run from.
  CommandOutcome run(const std::string& args, const std::string& input_file = "",
                     const std::string& environment = "") const {
    const std::string cmd = "cd '" + dir_.string() + "' && " + environment + " setsid -w " SFX_TOOL_PATH " " + args + " <" +
                            (input_file.empty() ? std::string("/dev/null") : input_file) + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("out.txt"), read("err.txt")};
  }

 private:
  std::filesystem::path dir_;
};

inline int line_count(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace sfx::testing
