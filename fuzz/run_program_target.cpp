// The fuzz body of `run`'s machine: arbitrary payload bytes behind this
// project's DOS program, played on the emulated PC with scripted keys.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "host/dos_machine/emulated_dos.h"
#include "host/inspect/payload_reader.h"
#include "host/pack/default_stub.h"
#include "host/pc/real_mode_pc.h"
#include "host/text/track_name.h"
#include "testing/instrumented_dos.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// The machine opens the program by its path on the host: one file per
// process, removed at its end.
class ProgramFile {
 public:
  ProgramFile() : dir_(fs::temp_directory_path() / ("sfx_fuzz_run_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~ProgramFile() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;

  fs::path write(const std::vector<uint8_t>& bytes) const {
    const fs::path path = dir_ / "DISK.EXE";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  fs::path dir_;
};

// Absolute Disk Write requests, from the machine's log: "int26 A: FIRST COUNT".
std::string write_outside(const std::vector<std::string>& log, uint32_t drive_sectors) {
  for (const std::string& entry : log) {
    unsigned first = 0, count = 0;
    char letter = 0;
    if (std::sscanf(entry.c_str(), "int26 %c: %u %u", &letter, &first, &count) == 3 && first + count > drive_sectors)
      return "Absolute Disk Write beyond the drive: " + entry;
  }
  return {};
}

}  // namespace

std::string fuzz_run_program(const uint8_t* data, size_t size) {
  if (size < 1) return {};
  const size_t key_count = std::min<size_t>(data[0] & 0x0F, size - 1);
  const std::string keys(data + 1, data + 1 + key_count);
  std::vector<uint8_t> exe = default_stub();
  exe.insert(exe.end(), data + 1 + key_count, data + size);

  static const ProgramFile file;
  MachineConfig config;
  config.program = file.write(exe);
  const auto info = read_payload_info(exe);
  const DriveSpec drive = drive_spec_for_type(info ? info->header.drive_type : 0);
  config.drives['A'] = drive;
  std::ostringstream screen;
  EmulatedDos machine(config, std::make_unique<ScriptedKeys>(keys), screen);
  InstrumentedDos dos(machine);  // the disk writes are checked in its log
  const auto run = run_on_pc(dos, exe);

  if (!run) return "the program did not load: " + run.error();
  if (!run->fault.empty()) return run->fault;
  if (run->exit_status > 1) return "exit status " + std::to_string(run->exit_status);
  for (const FormattedTrack& t : dos.formatted_tracks)
    if (t.cylinder >= drive.cylinders || t.head > 1 || t.ids.size() > drive.max_sectors)
      return "Format Track beyond the drive: " + track_name(t.cylinder, t.head) + ", " +
             std::to_string(t.ids.size()) + " sectors";
  return write_outside(dos.log, uint32_t{drive.cylinders} * 2 * drive.max_sectors);
}

}  // namespace sfx
