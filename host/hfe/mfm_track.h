// IBM tracks in MFM as the bit cells a drive's head sees: every data bit is a
// clock cell and a data cell, the clock set only between two zero bits. The
// marks that start the index, address and data fields break that rule (a
// clock left out), which is how a controller finds them in any bit stream.
//
// Cells are kept eight to a byte, the first cell in the least significant
// bit, the order in which they go to the drive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/imd/imd_file.h"
#include "host/util/result.h"

namespace sfx {

// The gaps of a track formatted for 512-byte sectors, in bytes of 4Eh.
struct MfmTrackGaps {
  uint8_t gap3;  // between a data field and the next sector's address field
};

// The bytes of cells a track of `kbit_per_second` data at `rpm` holds in one
// rotation (two cells per data bit), rounded down to whole bytes.
size_t mfm_cell_bytes_per_rotation(uint16_t kbit_per_second, uint16_t rpm);

// The cells of one rotation of the track, `cell_bytes` long: gap 4a, the
// index mark, gap 1, then every sector in the track's physical order (its
// address field with the sector's cylinder, head and id and the track's size
// code, gap 2, its data field), each followed by gap 3, and 4Eh up to the
// end. A sector's data is its bytes, or its fill repeated. Fails when the
// sectors do not fit in the rotation or a sector's data is not of the
// track's size.
Result<std::vector<uint8_t>> encode_mfm_track(const ImdTrack& track, MfmTrackGaps gaps, size_t cell_bytes);

// The sectors found in one rotation of cells, in the order they pass the
// head, as `track` (whose cylinder, head and mode the caller sets): every
// address field with a good CRC, with the data field that follows it within
// the distance a controller waits for one (none: has_data false; a deleted
// mark; a data CRC that fails: data_error). A field may run over the end of
// the rotation into its start, as the track is a circle. Fails, naming
// `track_text`, on an address field whose CRC fails or whose size code
// names no sector size.
Status decode_mfm_track(std::span<const uint8_t> cells, const std::string& track_text, ImdTrack& track);

// The CRC of IBM's floppy fields (CCITT polynomial 1021h), continued from
// `crc` over `bytes`; fields start from FFFFh before their A1h marks.
uint16_t floppy_crc(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);

}  // namespace sfx
