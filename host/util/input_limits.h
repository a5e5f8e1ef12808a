// The most each input of the commands can hold. Anything larger is refused as
// soon as that much has been read, so that a wrong file, a device or an
// endless stream costs at most these few megabytes and a moment.
#pragma once
#include <cstddef>
#include <cstdint>

#include "payload/track_reader.h"
#include "host/util/files.h"
#include "payload/image_header.h"

namespace sfx {

// A DOS program has to fit into conventional memory.
inline constexpr uint64_t MAX_DOS_PROGRAM_BYTES = 640 * 1024;

// The largest standard diskette, 2.88M.
inline constexpr uint64_t MAX_IMAGE_BYTES = 2949120;

// A description file may end its lines in CR LF, which is not stored.
inline constexpr uint64_t MAX_DESCRIPTION_FILE_BYTES = 2 * MAX_DESCRIPTION_BYTES;

// A password has at most 18 characters; the line may be in UTF-8 and end in CR LF.
inline constexpr size_t MAX_PASSWORD_LINE_BYTES = 256;

// A DOS program, the header, the longest description its length field can
// give, and a record of the largest possible block for every track.
inline constexpr uint64_t MAX_PACKED_FILE_BYTES =
    MAX_DOS_PROGRAM_BYTES + HEADER_BYTES + 0xFFFF +
    uint64_t{MAX_CYLINDERS} * 2 * (TRACK_RECORD_HEAD_BYTES + MAX_SECTORS_PER_TRACK * SECTOR_BYTES + 2);

// An ImageDisk file of the largest standard diskette: its sectors, a flag
// byte for each, the track heads and sector maps, and room for a comment.
inline constexpr uint64_t MAX_IMAGE_DISK_FILE_BYTES = MAX_IMAGE_BYTES + 65536;

// An HFE file of the most cylinders a header gives, each of the longest track
// the track list can give (both heads, in whole blocks), after the header,
// the track list and room for a comment.
inline constexpr uint64_t MAX_HFE_FILE_BYTES = 2 * 512 + 2 * 65536 + uint64_t{MAX_CYLINDERS} * 65536;

// A TeleDisk or CopyQM file of the largest standard diskette: twice its
// sectors leaves room for every record and run; an advanced TeleDisk file
// may expand to no more either.
inline constexpr uint64_t MAX_TRACK_FILE_BYTES = 2 * MAX_IMAGE_BYTES + 65536;

// The most cylinders a track file may name: a standard diskette's 80 and a
// few for drives that step further.
inline constexpr unsigned MAX_TRACK_FILE_CYLINDERS = 84;

inline constexpr InputLimit IMAGE_LIMIT{MAX_IMAGE_BYTES, "a diskette image"};
inline constexpr InputLimit IMAGE_DISK_FILE_LIMIT{MAX_IMAGE_DISK_FILE_BYTES, "an ImageDisk file of a diskette"};
inline constexpr InputLimit HFE_FILE_LIMIT{MAX_HFE_FILE_BYTES, "an HFE file of a diskette"};
inline constexpr InputLimit TELEDISK_FILE_LIMIT{MAX_TRACK_FILE_BYTES, "a TeleDisk image of a diskette"};
inline constexpr InputLimit COPYQM_FILE_LIMIT{MAX_TRACK_FILE_BYTES, "a CopyQM image of a diskette"};
inline constexpr InputLimit STUB_LIMIT{MAX_DOS_PROGRAM_BYTES, "a DOS program"};
inline constexpr InputLimit DESCRIPTION_FILE_LIMIT{MAX_DESCRIPTION_FILE_BYTES, "a description file"};
inline constexpr InputLimit PACKED_FILE_LIMIT{MAX_PACKED_FILE_BYTES, "a packed diskette image"};

}  // namespace sfx
