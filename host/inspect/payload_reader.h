// Reads a packed executable on the host: header, description, and the tracks,
// decoded by the same code the DOS program runs.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/util/result.h"
#include "payload/image_header.h"

namespace sfx {

struct PayloadInfo {
  ImageHeader header{};
  uint64_t file_bytes = 0;
  uint32_t payload_offset = 0;  // the program's load image ends here
  uint64_t data_offset = 0;     // the track records start here
  // Fault::description_* when the program shows no lines; none with no
  // lines when there is no description.
  Fault description_fault = Fault::none;
  std::vector<std::string> description_lines;
  std::string date_text;
  // Why the program would refuse to write the image in a drive of its own
  // kind (it answers that its image is damaged), or nothing.
  std::optional<Error> refusal;
  bool is_protected() const { return header.key_word != 0; }
};

// The program's check of a header before it writes a copy in a drive of the
// image's own kind: the format that drive gives the image, or the rule the
// header breaks there ("its skew is beyond ..."), with its Fault.
Result<uint8_t> own_drive_format(const ImageHeader& header);

// Reads the header and the description as the DOS program does. A header the
// program cannot read is an Error with the rule's Fault; one it reads but
// would not write in a drive of its own kind has the reason in `refusal`.
Result<PayloadInfo> read_payload_info(std::span<const uint8_t> exe);

// Checks a password against the header; on success gives the cipher state the
// data stream starts from. Without a password for an unprotected image, gives 0.
Result<uint16_t> data_cipher_state(const PayloadInfo& info, const std::optional<std::string>& password);

struct TrackReport {
  uint8_t cylinder;
  uint8_t head;
  int16_t block_length;  // negative: run-coded
};

// Decodes every stored track in order. `on_track` gets each good track; the
// first bad one ends decoding with an error naming its cylinder and head.
Status decode_tracks(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                     const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track);

// A bad track met on a walk. `records_lost`: the records after it cannot be
// found, because the data ends in it or its block length is beyond any block.
struct TrackFault {
  uint8_t cylinder;
  uint8_t head;
  Fault fault;
  bool records_lost;
};

// decode_tracks with two more choices: each track is decoded into the buffer
// `place` gives for it (a buffer of the walk's own when `place` is null or
// gives null), and a bad track is handed to `on_fault`, which lets the walk
// go on to the next record by returning true. The walk ends with the error
// of the first bad track it does not go past.
Status walk_tracks(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                   const std::function<uint8_t*(uint8_t cylinder, uint8_t head)>& place,
                   const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track,
                   const std::function<bool(const TrackFault&)>& on_fault);

// Where a track lies in the raw image: tracks in order of cylinder, then head.
inline size_t track_offset_in_image(const ImageHeader& h, uint8_t cylinder, uint8_t head) {
  return (static_cast<size_t>(cylinder) * h.heads + head) * h.track_bytes;
}

// The raw image's size: every formatted cylinder.
inline size_t raw_image_bytes(const ImageHeader& h) {
  return static_cast<size_t>(h.format_cylinders) * h.heads * h.track_bytes;
}

// The raw image: every formatted cylinder; cylinders not stored hold the
// format filler F6h.
Result<std::vector<uint8_t>> extract_image(std::span<const uint8_t> exe, const PayloadInfo& info,
                                           uint16_t cipher_state);

}  // namespace sfx
