// HFE files (revision 1, signature "HXCPICFE"), which floppy emulators play
// to a computer as a drive: a 512-byte header block, a list of the tracks'
// places and lengths, and every track as the bit cells of one rotation (here
// IBM MFM, mfm_track.h), in 512-byte blocks of 256 bytes of head 0 then 256
// of head 1.
//
// The files written here keep one more thing, the counterpart of an
// ImageDisk file's comment: ASCII text ended by 1Ah in the blocks between
// the track list and the first track, which readers that follow the track
// list never see.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/imd/imd_file.h"
#include "host/util/result.h"

namespace sfx {

// Floppy interface modes of the header.
enum : uint8_t { HFE_IBMPC_DD = 0, HFE_IBMPC_HD = 1 };

// The largest track the header's 16-bit length can give, both heads together.
inline constexpr size_t HFE_MAX_TRACK_BYTES = 0xFFFF;

// How the tracks are recorded: the data rate and speed the cells are timed
// for, the interface mode the emulator presents, the gap between sectors.
struct HfeRecording {
  uint16_t kbit_per_second = 250;
  uint16_t rpm = 300;
  uint8_t interface_mode = HFE_IBMPC_DD;
  uint8_t gap3 = 0x50;
  uint8_t cylinders = 0;
  uint8_t heads = 1;
};

// The file of `file`'s tracks (their modes are not used: `how` gives the
// rate) and its comment. Tracks the file does not hold are recorded as
// unformatted, gaps alone. Fails on a track outside the cylinders and heads,
// one whose sectors do not fit, or a rotation longer than the header can
// give (2 x cells > 65535 bytes: above 500 kbit/s at 300 rpm).
Result<std::vector<uint8_t>> write_hfe(const ImdFile& file, const HfeRecording& how);

// The tracks of an HFE file as sectors with their ids (decode_mfm_track),
// in the model every reader of such files fills: modes from the header's bit
// rate (250, 300 or 500 kbit/s MFM), cylinders in order, head 1 left out when
// no track of it holds a sector, and trailing cylinders without sectors left
// out. Every count, place and length is checked against the file first.
Result<ImdFile> read_hfe(std::span<const uint8_t> bytes);

}  // namespace sfx
