/*
 * Runs the DOS program's own payload code on a packed executable held in memory. read_payload_info
 * finds where the MZ load image ends, reads the header and the description through a MemorySource,
 * and records whether the program would refuse the image in a drive of its own kind.
 * data_cipher_state checks a password against the header to give the cipher state the data starts
 * in. walk_tracks then decodes the track records in cylinder-then-head order with a TrackReader,
 * which needs that state. decode_tracks and extract_image are walk_tracks with fixed choices.
 */
#include "host/inspect/payload_reader.h"

#include <memory>

#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"
#include "host/inspect/fault_text.h"
#include "host/inspect/memory_source.h"
#include "host/text/track_name.h"
#include "payload/buffer_block.h"
#include "payload/cipher.h"
#include "payload/description.h"
#include "payload/mz_image.h"
#include "payload/password.h"
#include "payload/payload_file.h"
#include "payload/track_reader.h"

namespace sfx {

// Two checks in order. First, does the image fit the drive of its own kind? This check also picks
// the format. Second, does that format fit in the drive? The first check's message takes its
// sector count from the format it left in `format`.
Result<uint8_t> own_drive_format(const ImageHeader& header) {
  uint8_t format = 0;
  const uint8_t drive_type = own_kind_drive_type(header.drive_type);
  if (Fault f = check_image_for_drive(header, drive_type, format); f != Fault::none)
    return Error{fault_reason(f, format_sectors_per_track(format_params[format])), f};
  if (Fault f = check_format_in_drive(header, format, drive_type); f != Fault::none) return Error{fault_reason(f), f};
  return format;
}

Result<PayloadInfo> read_payload_info(std::span<const uint8_t> exe) {
  PayloadInfo info;
  info.file_bytes = exe.size();
  // Too short to hold the MZ prefix, or the prefix lacks the signature.
  if (exe.size() < MZ_PREFIX_BYTES || !has_mz_signature(exe.data())) return fault_error(Fault::no_mz_signature);
  info.payload_offset = mz_image_end(exe.data());
  // The load image ends at or past the end of the file, so there is no payload at all. This is
  // reported as header_cut with its own message.
  if (info.payload_offset >= exe.size()) return Error{"no image: nothing follows the program's load image", Fault::header_cut};

  MemorySource source(exe);
  source.seek(SOURCE_FROM_START, info.payload_offset);
  Crc16Table crc_table{};
  CipherState cipher = 0;
  // Only a header that cannot be read ends the function. A readable header that the own-drive
  // check refuses still gives a PayloadInfo, with the reason kept in refusal.
  if (Fault f = read_header(source, crc_table, info.header, cipher); f != Fault::none) return fault_error(f);
  if (auto format = own_drive_format(info.header); !format)
    info.refusal = Error{fault_kind(format.fault()) + format.error(), format.fault()};

  char date[DATE_TEXT_BYTES];
  format_image_date(info.header.image_time, info.header.image_date, date);
  info.date_text = date;

  std::vector<uint8_t> text(MAX_DESCRIPTION_BYTES + 1);
  info.description_fault = read_description(source, crc_table, info.header, text.data());
  // The description's comment_length bytes are skipped whether or not the description passed its
  // check, so the tracks are still found when the description is bad.
  info.data_offset = static_cast<uint64_t>(info.payload_offset) + HEADER_BYTES + info.header.comment_length;
  // Lines are kept only for a description that passed its check. A bad one leaves
  // description_lines empty, as the program then shows none.
  if (info.description_fault == Fault::none) {
    DescriptionLines lines = description_lines(text.data(), info.header.comment_length);
    const uint8_t* line;
    uint16_t line_length;
    while (next_description_line(lines, &line, &line_length))
      info.description_lines.emplace_back(reinterpret_cast<const char*>(line), line_length);
  }
  return info;
}

Result<uint16_t> data_cipher_state(const PayloadInfo& info, const std::optional<std::string>& password) {
  // A zero key_word marks an unprotected image: the state is 0 and any password given is ignored.
  if (!info.is_protected()) return uint16_t{0};
  if (!password) return Error{"the image is protected: a password is needed"};
  Crc16Table table{};
  CipherState data_cipher = 0;
  const auto* chars = reinterpret_cast<const uint8_t*>(password->data());
  // A password longer than MAX_PASSWORD_CHARS is refused before accept_password sees it, which
  // also keeps the uint16_t length cast in range. Both cases give the same wrong_password error.
  if (password->size() > MAX_PASSWORD_CHARS ||
      accept_password(info.header, table, chars, static_cast<uint16_t>(password->size()), data_cipher) != Fault::none)
    return fault_error(Fault::wrong_password);
  return data_cipher;
}

namespace {

// The data_cut message names the file's size and the track the data ends in. The track_check
// message adds a password hint for protected images, since a wrong cipher state also makes the
// check fail.
std::string track_fault_message(Fault fault, uint8_t cylinder, uint8_t head, const PayloadInfo& info) {
  const std::string where = "the track at " + track_name(cylinder, head);
  switch (fault) {
    case Fault::data_cut:
      return fault_kind(fault) + "the file is cut off at byte " + std::to_string(info.file_bytes) +
             " (the data ends in " + where + ")";
    case Fault::track_check:
      return fault_kind(fault) + where + " fails its check" + (info.is_protected() ? " (or the password is wrong)" : "");
    default: return fault_kind(fault) + where + " cannot be decoded";
  }
}

}  // namespace

Status walk_tracks(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                   const std::function<uint8_t*(uint8_t cylinder, uint8_t head)>& place,
                   const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track,
                   const std::function<bool(const TrackFault&)>& on_fault) {
  MemorySource source(exe);
  Crc16Table crc_table{};
  auto reader = std::make_unique<TrackReader>();
  // A 64 KiB block that lay_out_buffers divides into the reader's buffers. The track buffer it
  // sets up is saved in own_track_buffer so that each track can pick its destination.
  std::vector<uint8_t> buffer_block(65536);
  reader->source = &source;
  reader->crc_table = &crc_table;
  reader->track_bytes = info.header.track_bytes;
  reader->cipher = cipher_state;
  lay_out_buffers(*reader, buffer_block.data(), static_cast<uint32_t>(buffer_block.size()));
  uint8_t* const own_track_buffer = reader->track_buffer;
  reset_decoder(reader->decoder);
  // The walk starts at data_offset, after the header and the description.
  source.seek(SOURCE_FROM_START, static_cast<uint32_t>(info.data_offset));

  // Only cylinders that are both stored and formatted are walked. Formatted cylinders beyond the
  // stored data are never touched here.
  const uint8_t cylinders = std::min(info.header.data_cylinders, info.header.format_cylinders);
  for (uint8_t c = 0; c < cylinders; ++c) {
    for (uint8_t h = 0; h < info.header.heads; ++h) {
      uint8_t* destination = place ? place(c, h) : nullptr;
      // Set again for each track, so a null from place falls back to the walk's own buffer.
      reader->track_buffer = destination ? destination : own_track_buffer;
      if (const Fault read = next_track(*reader); read != Fault::none) {
        // The record head names the block's length: unless the stream ended
        // or that length is beyond any block, the next record starts right
        // after this block, whatever the block held.
        const int32_t length = reader->block_length;
        const bool records_lost = read == Fault::data_cut ||
                                  static_cast<uint32_t>(length < 0 ? -length : length) >
                                      max_block_bytes(reader->track_bytes);
        const TrackFault fault{c, h, read, records_lost};
        // The walk stops when the records that follow are lost, when there is no on_fault, or when
        // on_fault declines. Otherwise the next record is read right after the bad block.
        if (records_lost || !on_fault || !on_fault(fault))
          return Error{track_fault_message(read, c, h, info), read};
        continue;
      }
      // The report carries the block length, which is negative when run-coded. The span covers
      // track_bytes bytes of whichever buffer the track was decoded into.
      if (on_track)
        on_track(TrackReport{c, h, reader->block_length},
                 std::span<const uint8_t>(reader->track_buffer, reader->track_bytes));
    }
  }
  return ok_status();
}

Status decode_tracks(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                     const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track) {
  return walk_tracks(exe, info, cipher_state, nullptr, on_track, nullptr);
}

// Tracks are decoded straight into their place in the image.
Result<std::vector<uint8_t>> extract_image(std::span<const uint8_t> exe, const PayloadInfo& info,
                                           uint16_t cipher_state) {
  const ImageHeader& h = info.header;
  // Starting with FORMAT_FILLER leaves the filler in any formatted cylinder that walk_tracks never
  // reaches.
  std::vector<uint8_t> image(raw_image_bytes(h), FORMAT_FILLER);
  Status decoded = walk_tracks(
      exe, info, cipher_state,
      [&](uint8_t c, uint8_t head) { return image.data() + track_offset_in_image(h, c, head); },
      nullptr, nullptr);
  if (!decoded) return Error{decoded.error()};
  return image;
}

}  // namespace sfx
