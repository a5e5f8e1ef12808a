// Reading inputs with a bound, and writing outputs so that nothing a user owns
// is replaced or lost. "-" names standard input or standard output.
#pragma once
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/util/result.h"

namespace sfx {

inline bool is_standard_stream(const std::string& name) { return name == "-"; }

// Device and inode: an output must never be one of the command's inputs,
// whatever name it is given under.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of the file `name` refers to, if it is a regular file.
std::optional<FileId> regular_file_id(const std::string& name);

struct InputFile {
  std::vector<uint8_t> bytes;
  std::optional<FileId> id;            // of a regular file
  std::optional<int64_t> modified;     // a regular file's modification time (seconds since 1970)
};

// The most an input can hold, and what it is called when it holds more
// ("a diskette image").
struct InputLimit {
  uint64_t max_bytes;
  const char* what;
};

// Reads all of `name`. Stops, with one line saying so, as soon as more than
// `limit.max_bytes` bytes are seen, so that an endless or huge input costs
// no more than the limit.
Result<InputFile> read_input(const std::string& name, InputLimit limit);

// The same with the limit chosen by `limit_of_start` from the first `probe`
// bytes (fewer, or none, when the input is shorter), which may also refuse
// the input: so a kind of file told by its first bytes gets its own bound.
Result<InputFile> read_input(const std::string& name, size_t probe,
                             const std::function<Result<InputLimit>(std::span<const uint8_t>)>& limit_of_start);

struct InputLine {
  std::string text;  // without its line end
  std::optional<FileId> id;
};

// Reads the first line of `name`, at most `max_bytes` bytes with its line end.
// Standard input is read byte by byte, so nothing after the line is taken.
// `what` names the file in messages ("the password file").
Result<InputLine> read_first_line(const std::string& name, size_t max_bytes, const std::string& what);

struct OutputRules {
  bool replace = false;         // --force: an existing regular file may be replaced
  std::vector<FileId> inputs;   // never written, --force or not
};

// Whether `name` may be written under `rules`, without writing anything: a new
// name in an existing folder, or with `replace` an existing regular file that
// is none of the inputs. Symbolic links, devices, FIFOs, sockets and folders
// are refused; so is standard output when it is a terminal or a block device.
Status check_output(const std::string& name, const OutputRules& rules);

// Writes `bytes` to `name` all or nothing: into a temporary file beside it,
// flushed to the disk, then renamed over the name. The temporary file is
// removed on failure and on SIGINT, SIGTERM or SIGHUP.
Status write_output(const std::string& name, std::span<const uint8_t> bytes, const OutputRules& rules);

// The same for one of many outputs written into the open folder `folder`:
// `name` is a single name in it (no "/"), never followed through a symbolic
// link, and `shown` is what messages call it. Only a new name or, with
// `replace`, a regular file is written; a symbolic link, device, FIFO, socket
// or folder under the name is left as it is, and the error says which it is.
// The file gets `modified` as its time when one is given.
Status write_output_at(int folder, const std::string& name, const std::string& shown, std::span<const uint8_t> bytes,
                       const OutputRules& rules, const std::optional<timespec>& modified = std::nullopt);

}  // namespace sfx
