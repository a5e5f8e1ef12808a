// What identifies a diskette image across collections: the hashes of its raw
// image, as catalogues of disk images list them, and the fingerprint of the
// sector layout the program formats it with.
//
// The raw image holds every sector of every formatted track, track by track
// (cylinder, then head), each track's sectors by ascending id: the logical
// order. `content_sha1` is the SHA-1 of those bytes, so any file that records
// the same sectors (a raw image, an ImageDisk file, a flux-level file) has the
// same content hash, however it orders or encodes them; `crc32`, `md5` and
// `sha1` are those of the raw image file (.img), which holds the same bytes.
//
// The layout fingerprint is the first 16 hex digits of the SHA-1 of, for each
// formatted track in order, its cylinder, head, sector count and the sector
// ids in physical order (one byte each). Its readable form lists the distinct
// id sequences in order of first use, each with the number of tracks that
// have it: "160x[1-9]" for a plain 720K image, "80x[1,3,5,7,9,2,4,6,8] ...".
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "host/util/result.h"
#include "payload/image_header.h"

namespace sfx {

struct ImageHashes {
  std::string crc32;  // lower-case hex, as crc32(1), md5sum and sha1sum print them
  std::string md5;
  std::string sha1;
  std::string content_sha1;
  std::string layout_fingerprint;
  std::string layout_ids;  // the readable form
};

// `image` is the raw image of the packed file with `header` (extract_image).
// Fails for a header whose layout the program would not format.
Result<ImageHashes> hash_image(const ImageHeader& header, std::span<const uint8_t> image);

// {"crc32", "md5", "sha1", "content_sha1", "layout": {"fingerprint", "ids"}}
nlohmann::json image_hashes_json(const ImageHashes& hashes);

}  // namespace sfx
