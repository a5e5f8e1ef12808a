// Opening a packed .EXE for the commands that read one.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/disk_image/disk_file_types.h"
#include "host/inspect/payload_reader.h"
#include "host/util/files.h"
#include "host/util/result.h"

namespace sfx {

struct PackedFile {
  std::string name;
  std::vector<uint8_t> bytes;
  std::optional<FileId> id;
  PayloadInfo info;
};

// Reads `name` ("-": standard input) for `command` within the largest size a
// packed file can have and reads its header and description; a file of
// another kind is refused with a line naming what it is.
Result<PackedFile> open_packed_file(const std::string& name, DiskCommand command);

// "cylinder  3 head 1: LZ, 4711 bytes", for the track lists of -v.
std::string track_line(const TrackReport& track);

// The password of protected images: from --password-file, read once however
// many files need it, or else typed on the terminal for each file.
class PasswordSource {
 public:
  explicit PasswordSource(std::string password_file) : file_(std::move(password_file)) {}
  bool from_file() const { return !file_.empty(); }
  Result<std::string> password_for(const PackedFile& file);

 private:
  std::string file_;
  std::optional<Result<std::string>> read_;
};

// The cipher state for the data: no password for an unprotected image.
Result<uint16_t> unlock_data(const PackedFile& file, PasswordSource& passwords);

// The check `test` makes of an open file once its data is unlocked
// (check_packed_data of data_check.h), in one line that names the
// file: "DISK.EXE: all 160 stored tracks decode and pass their checks", or
// the fault. `on_track` sees each good track as it is decoded.
struct DataCheck {
  bool good = false;
  std::string line;
};
DataCheck check_unlocked_file(const PackedFile& file, uint16_t cipher_state,
                            const std::function<void(const TrackReport&)>& on_track);

}  // namespace sfx
