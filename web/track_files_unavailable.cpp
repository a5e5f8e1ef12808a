// The page's readers of TeleDisk and CopyQM files. The command reads their
// sectors through the system's libdsk, a C library that is not built for
// WebAssembly, so the page names these files for what they are (their kinds
// stay in the one table of disk_file_types.cpp) and sends them to the
// command.
#include "host/libdsk/copyqm_tracks.h"
#include "host/libdsk/teledisk_tracks.h"

namespace sfx {

Result<ImdFile> read_teledisk_tracks(std::span<const uint8_t>) {
  return Error{"TeleDisk files are read by the sfxdisk command, not by this page: it reads them through libdsk"};
}

Result<ImdFile> read_copyqm_tracks(std::span<const uint8_t>) {
  return Error{"CopyQM files are read by the sfxdisk command, not by this page: it reads them through libdsk"};
}

}  // namespace sfx
