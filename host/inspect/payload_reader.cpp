#include "host/inspect/payload_reader.h"

#include <memory>

#include "diskette/write_formats.h"
#include "host/inspect/memory_source.h"
#include "payload/buffer_block.h"
#include "payload/cipher.h"
#include "payload/description.h"
#include "payload/mz_image.h"
#include "payload/password.h"
#include "payload/track_reader.h"

namespace sfx {
namespace {

const char* fault_text(HeaderFault fault) {
  switch (fault) {
    case HeaderFault::drive_type: return "its drive type is not 1 to 6";
    case HeaderFault::density: return "its density is not 0 to 2";
    case HeaderFault::heads: return "its head count is not 1 or 2";
    case HeaderFault::cylinders: return "its cylinder count is 0 or above 128";
    case HeaderFault::sectors_per_track: return "its sectors per track are 0 or above 36";
    case HeaderFault::track_bytes: return "its track size is not its sectors per track times 512";
    case HeaderFault::none: break;
  }
  return "";
}

}  // namespace

Result<PayloadInfo> read_payload_info(std::span<const uint8_t> exe) {
  PayloadInfo info;
  info.file_bytes = exe.size();
  if (exe.size() < MZ_PREFIX_BYTES || !has_mz_signature(exe.data())) return Error{"not a DOS program (no MZ signature)"};
  info.payload_offset = mz_image_end(exe.data());
  if (info.payload_offset >= exe.size()) return Error{"no image: nothing follows the program's load image"};
  if (exe.size() - info.payload_offset < HEADER_BYTES) return Error{"damaged image: the payload ends inside its header"};
  const uint8_t* raw = exe.data() + info.payload_offset;
  if (!has_header_magic(raw)) return Error{"no image: the data after the program has no image header"};
  decode_header_fields(raw, info.header);
  Crc16Table crc_table{};
  if (crc16(crc_table, raw, HEADER_CRC_SPAN) != info.header.header_crc)
    return Error{"damaged image: the header fails its check"};
  if (HeaderFault f = check_header_limits(info.header); f != HeaderFault::none)
    return Error{std::string("damaged image: the header cannot be used: ") + fault_text(f)};

  char date[DATE_TEXT_BYTES];
  format_image_date(info.header.image_time, info.header.image_date, date);
  info.date_text = date;

  const uint64_t description_at = static_cast<uint64_t>(info.payload_offset) + HEADER_BYTES;
  const uint16_t length = info.header.comment_length;
  info.data_offset = description_at + length;
  if (length == 0) return info;
  if (length > MAX_DESCRIPTION_BYTES) {
    info.description_status = DescriptionStatus::too_long;
    return info;
  }
  if (exe.size() < info.data_offset) {
    info.description_status = DescriptionStatus::truncated;
    return info;
  }
  std::vector<uint8_t> text(exe.begin() + static_cast<std::ptrdiff_t>(description_at),
                            exe.begin() + static_cast<std::ptrdiff_t>(info.data_offset));
  if (crc16(crc_table, text.data(), length) != info.header.comment_crc) {
    info.description_status = DescriptionStatus::damaged;
    return info;
  }
  descramble(info.header.key_word, text.data(), length);
  text.push_back(0);
  DescriptionLines lines = description_lines(text.data(), length);
  const uint8_t* line;
  uint16_t line_length;
  while (next_description_line(lines, &line, &line_length))
    info.description_lines.emplace_back(reinterpret_cast<const char*>(line), line_length);
  info.description_status = DescriptionStatus::shown;
  return info;
}

Result<uint16_t> data_cipher_state(const PayloadInfo& info, const std::optional<std::string>& password) {
  if (!info.is_protected()) return uint16_t{0};
  if (!password) return Error{"the image is protected: a password is needed"};
  Crc16Table table{};
  CipherState data_cipher = 0;
  const auto* chars = reinterpret_cast<const uint8_t*>(password->data());
  if (password->size() > MAX_PASSWORD_CHARS ||
      !accept_password(info.header, table, chars, static_cast<uint16_t>(password->size()), data_cipher))
    return Error{"wrong password"};
  return data_cipher;
}

namespace {

// Reads every stored track in order. Each track is decoded into the buffer
// `place` gives for it (the reader's own when it gives null), then handed to
// `on_track`; the first bad track ends the walk with an error naming it.
Status walk_tracks(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                   const std::function<uint8_t*(uint8_t cylinder, uint8_t head)>& place,
                   const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track) {
  MemorySource source(exe);
  Crc16Table crc_table{};
  auto reader = std::make_unique<TrackReader>();
  std::vector<uint8_t> buffer_block(65536);
  reader->source = &source;
  reader->crc_table = &crc_table;
  reader->track_bytes = info.header.track_bytes;
  reader->cipher = cipher_state;
  lay_out_buffers(*reader, buffer_block.data(), static_cast<uint32_t>(buffer_block.size()));
  uint8_t* const own_track_buffer = reader->track_buffer;
  reset_decoder(reader->decoder);
  source.seek(SOURCE_FROM_START, static_cast<uint32_t>(info.data_offset));

  const uint8_t cylinders = std::min(info.header.data_cylinders, info.header.format_cylinders);
  for (uint8_t c = 0; c < cylinders; ++c) {
    for (uint8_t h = 0; h < info.header.heads; ++h) {
      uint8_t* destination = place ? place(c, h) : nullptr;
      reader->track_buffer = destination ? destination : own_track_buffer;
      const int16_t read = next_track(*reader);
      if (read != TRACK_READ) {
        const std::string where = "cylinder " + std::to_string(c) + " head " + std::to_string(h);
        if (read == TRACK_UNREADABLE) return Error{"damaged image: the track at " + where + " cannot be decoded"};
        return Error{"damaged image: the track at " + where + " fails its check" +
                     (info.is_protected() ? " (or the password is wrong)" : "")};
      }
      if (on_track)
        on_track(TrackReport{c, h, reader->block_length},
                 std::span<const uint8_t>(reader->track_buffer, reader->track_bytes));
    }
  }
  return ok_status();
}

}  // namespace

Status decode_tracks(std::span<const uint8_t> exe, const PayloadInfo& info, uint16_t cipher_state,
                     const std::function<void(const TrackReport&, std::span<const uint8_t>)>& on_track) {
  return walk_tracks(exe, info, cipher_state, nullptr, on_track);
}

// Tracks are decoded straight into their place in the image.
Result<std::vector<uint8_t>> extract_image(std::span<const uint8_t> exe, const PayloadInfo& info,
                                           uint16_t cipher_state) {
  const ImageHeader& h = info.header;
  const size_t track_bytes = h.track_bytes;
  std::vector<uint8_t> image(static_cast<size_t>(h.format_cylinders) * h.heads * track_bytes, FORMAT_FILLER);
  Status decoded = walk_tracks(
      exe, info, cipher_state,
      [&](uint8_t c, uint8_t head) { return image.data() + (static_cast<size_t>(c) * h.heads + head) * track_bytes; },
      nullptr);
  if (!decoded) return Error{decoded.error()};
  return image;
}

}  // namespace sfx
