#include "host/libdsk/libdsk_disk.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>

// libdsk's header uses size_t without including its definition.
#include <libdsk.h>

#include "host/text/track_name.h"
#include "host/util/signal_cleanup.h"

namespace sfx {
namespace {

std::string libdsk_error(dsk_err_t e) { return dsk_strerror(e); }

// A private folder holding one file with the input's bytes; both removed
// when it goes, and by the signal handler meanwhile.
class PrivateCopy {
 public:
  explicit PrivateCopy(std::span<const uint8_t> bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sfxdisk.XXXXXX").string();
    {
      SignalBlock hold;
      if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a temporary folder for libdsk: " + std::string(std::strerror(errno));
        return;
      }
      folder_ = pattern;
      folder_slot_ = remember_temporary_folder(folder_.c_str());
      file_ = folder_ + "/image";
      fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) file_slot_ = remember_temporary_file(file_.c_str());
    }
    if (fd_ < 0) {
      error_ = "cannot write a temporary file for libdsk: " + std::string(std::strerror(errno));
      return;
    }
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = "cannot write a temporary file for libdsk: " + std::string(std::strerror(errno));
        return;
      }
      at += static_cast<size_t>(n);
    }
    if (::close(fd_) != 0) error_ = "cannot write a temporary file for libdsk: " + std::string(std::strerror(errno));
    fd_ = -1;
  }
  ~PrivateCopy() {
    if (fd_ >= 0) ::close(fd_);
    if (!file_.empty()) ::unlink(file_.c_str());
    forget_temporary_file(file_slot_);
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    forget_temporary_file(folder_slot_);
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  const std::string& error() const { return error_; }
  const std::string& path() const { return file_; }

 private:
  std::string folder_;
  std::string file_;
  std::string error_;
  int fd_ = -1;
  int folder_slot_ = -1;
  int file_slot_ = -1;
};

class OpenDisk {
 public:
  ~OpenDisk() {
    if (disk) dsk_close(&disk);
  }
  DSK_PDRIVER disk = nullptr;
};

unsigned kilobits_of(dsk_rate_t rate) {
  switch (rate) {
    case RATE_HD: return 500;
    case RATE_DD: return 300;
    case RATE_ED: return 1000;
    case RATE_SD: break;
  }
  return 250;
}

dsk_rate_t rate_of(unsigned kilobits) {
  switch (kilobits) {
    case 250: return RATE_SD;
    case 300: return RATE_DD;
    case 1000: return RATE_ED;
    default: return RATE_HD;
  }
}

}  // namespace

Result<LibdskDisk> read_with_libdsk(std::span<const uint8_t> bytes, const char* driver,
                                    const std::vector<LibdskPlace>& places) {
  PrivateCopy copy(bytes);
  if (!copy.error().empty()) return Error{copy.error()};
  OpenDisk open;
  // The bytes given here are never compressed as a whole (an advanced
  // TeleDisk file comes expanded), so libdsk's detection of compressed files
  // finds nothing: its own expansion, into a temporary file outside the
  // private folder, has no bound.
  if (dsk_err_t e = dsk_open(&open.disk, copy.path().c_str(), driver, nullptr); e != DSK_ERR_OK)
    return Error{"libdsk cannot open it: " + libdsk_error(e)};
  // The geometry libdsk finds (from the file's header or boot sector) gives
  // the data rate where the caller has none; without one, a plain one does,
  // as the tracks read are named here and each sector by its id.
  DSK_GEOMETRY geometry{};
  if (dsk_getgeom(open.disk, &geometry) != DSK_ERR_OK) {
    geometry = DSK_GEOMETRY{};
    geometry.dg_sidedness = SIDES_ALT;
    geometry.dg_sectors = 9;
    geometry.dg_secbase = 1;
    geometry.dg_secsize = 512;
    geometry.dg_datarate = RATE_SD;
    geometry.dg_rwgap = 0x2A;
    geometry.dg_fmtgap = 0x52;
  }
  LibdskDisk disk;
  disk.kilobits_per_second = kilobits_of(geometry.dg_datarate);
  disk.fm = (geometry.dg_fm & RECMODE_MASK) == RECMODE_FM;
  for (const LibdskPlace& place : places) {
    geometry.dg_cylinders = std::max<dsk_pcyl_t>(geometry.dg_cylinders, place.cylinder + 1u);
    geometry.dg_heads = std::max<dsk_phead_t>(geometry.dg_heads, place.head + 1u);
  }
  for (const LibdskPlace& place : places) {
    const uint8_t cylinder = place.cylinder, head = place.head;
    if (place.kilobits_per_second != 0) {
      geometry.dg_datarate = rate_of(place.kilobits_per_second);
      geometry.dg_fm = place.fm ? RECMODE_FM : RECMODE_MFM;
    }
    LibdskTrack track{cylinder, head, {}};
    const std::string name = track_name(cylinder, head);
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    const dsk_err_t e = dsk_ptrackids(open.disk, &geometry, cylinder, head, &count, &ids);
    if (e != DSK_ERR_OK && e != DSK_ERR_NOADDR) return Error{name + ": libdsk reads no sector ids: " + libdsk_error(e)};
    for (dsk_psect_t i = 0; ids && i < count; ++i) {
      const DSK_FORMAT& id = ids[i];
      track.sectors.push_back({static_cast<uint8_t>(id.fmt_cylinder), static_cast<uint8_t>(id.fmt_head),
                               static_cast<uint8_t>(id.fmt_sector), id.fmt_secsize, false, false, false, {}});
    }
    dsk_free(ids);
    for (LibdskSector& s : track.sectors) {
      if (s.size == 0 || s.size > 8192) continue;
      s.bytes.resize(s.size);
      int deleted = 0;
      DSK_GEOMETRY g = geometry;
      g.dg_secsize = s.size;
      g.dg_noskip = 1;  // a deleted sector is read, and reported so
      const dsk_err_t r = dsk_xread(open.disk, &g, s.bytes.data(), cylinder, head, s.cylinder_id, s.head_id, s.id,
                                    s.size, &deleted);
      s.read = r == DSK_ERR_OK || r == DSK_ERR_DATAERR;
      s.data_error = r == DSK_ERR_DATAERR;
      s.deleted = deleted != 0;
      if (!s.read) s.bytes.clear();
    }
    disk.tracks.push_back(std::move(track));
  }
  return disk;
}

}  // namespace sfx
