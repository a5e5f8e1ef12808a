#include "host/util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sfx {
namespace {

std::string system_error_text() { return std::strerror(errno); }

}  // namespace

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"cannot read " + path.string() + ": " + system_error_text()};
  struct stat st{};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const std::string why = S_ISDIR(st.st_mode) ? "it is a directory" : system_error_text();
    ::close(fd);
    return Error{"cannot read " + path.string() + ": " + why};
  }
  std::vector<uint8_t> bytes(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = system_error_text();
      ::close(fd);
      return Error{"cannot read " + path.string() + ": " + why};
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

Status write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, bool replace) {
  std::error_code ec;
  if (!replace && std::filesystem::exists(path, ec))
    return Error{path.string() + " exists already; use --force to replace it"};
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Error{"cannot write " + path.string() + ": " + system_error_text()};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = system_error_text();
      ::close(fd);
      ::unlink(temp.c_str());
      return Error{"cannot write " + path.string() + ": " + why};
    }
    done += static_cast<size_t>(n);
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const bool synced = fsync(fd) == 0;
  if (::close(fd) != 0 || !synced) {
    const std::string why = system_error_text();
    ::unlink(temp.c_str());
    return Error{"cannot write " + path.string() + ": " + why};
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = system_error_text();
    ::unlink(temp.c_str());
    return Error{"cannot write " + path.string() + ": " + why};
  }
  return ok_status();
}

}  // namespace sfx
