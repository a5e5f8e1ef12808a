/*
 * Turns a raw diskette image into a payload. The image's byte count picks a standard size, an
 * optional password gives the cipher words, the description is joined and scrambled, and the
 * header is filled in and checked against the DOS program's own format rules. The encoded header
 * with its CRC comes first, then the description, then one record for each track of the stored
 * cylinders only, with the whole record stream scrambled in chunks. attach_payload appends the
 * result to a stub that passes check_stub.
 */
#include "host/pack/payload_writer.h"

#include <algorithm>

#include "common/bytes.h"
#include "host/encode/track_coder.h"
#include "host/pack/image_sizes.h"
#include "host/pack/mz_program.h"
#include "host/pack/stream_scrambler.h"
#include "payload/image_header.h"
#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"
#include "host/inspect/fault_text.h"
#include "host/inspect/payload_reader.h"
#include "payload/password.h"
#include "payload/payload_stream.h"
#include "payload/track_reader.h"

namespace sfx {
namespace {

// The length is narrowed to 16 bits; callers pass the header's CRC span, the description or one
// track.
uint16_t host_crc16(std::span<const uint8_t> bytes) {
  static Crc16Table table{};
  return crc16(table, bytes.data(), static_cast<uint16_t>(bytes.size()));
}

// All zero when there is no password; key_word 0 is what marks an image as unprotected.
struct Cipher {
  CipherState key_word = 0;        // also the description's state
  uint16_t password_check = 0;
  CipherState data_state = 0;      // where the data stream starts
};

Result<Cipher> cipher_for(const std::optional<std::string>& password) {
  Cipher c;
  // No password at all is different from an empty one, which is refused below.
  if (!password) return c;
  std::vector<uint8_t> chars(password->begin(), password->end());
  if (chars.empty()) return Error{"the password is empty"};
  if (chars.size() > MAX_PASSWORD_CHARS)
    return Error{"the password has " + std::to_string(chars.size()) + " characters; at most " +
                 std::to_string(MAX_PASSWORD_CHARS) + " can be typed"};
  // Codes below 32 are refused, and each character is put through upper_case_letter, so "pw" and
  // "PW" give the same keys.
  for (uint8_t& ch : chars) {
    if (ch < 32) return Error{"the password holds a control character; only codes 32 to 255 can be typed"};
    ch = upper_case_letter(ch);
  }
  Crc16Table table{};
  const PasswordValues v = password_values(table, chars.data(), static_cast<uint16_t>(chars.size()));
  // The CRC becomes key_word, and a key_word of 0 would read as no protection.
  if (v.crc == 0) return Error{"this password cannot be used (its check value is 0, so the image would look unprotected); choose another"};
  c.key_word = v.crc;
  c.password_check = v.check;
  // The program's own acceptance rule gives the state the data is scrambled
  // with, so that what is written is what the prompt will unlock.
  ImageHeader header{};
  header.key_word = c.key_word;
  header.password_check = c.password_check;
  // accept_password writes data_state through its last argument.
  if (accept_password(header, table, chars.data(), static_cast<uint16_t>(chars.size()), c.data_state) != Fault::none)
    return Error{"this password cannot be used; choose another"};
  if (c.data_state == 0) return Error{"this password cannot be used (it would leave the data unscrambled); choose another"};
  return c;
}

// Lines are joined by single NUL bytes with none at the end, so {"Line one", "", "Line three"}
// gives 8+1+0+1+10 = 20 bytes. The limit counts the separators too.
Result<std::vector<uint8_t>> stored_description(const std::vector<std::string>& lines, CipherState key_word) {
  std::vector<uint8_t> text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\0') != std::string::npos) return Error{"a description line holds a NUL byte"};
    if (i) text.push_back(0);
    text.insert(text.end(), lines[i].begin(), lines[i].end());
  }
  if (text.size() > MAX_DESCRIPTION_BYTES)
    return Error{"the description has " + std::to_string(text.size()) + " bytes; at most " +
                 std::to_string(MAX_DESCRIPTION_BYTES) + " fit"};
  // Scrambled with key_word, which goes into the header, so a reader can show the description
  // before the password is known. Nothing is scrambled without a password or for an empty
  // description.
  if (key_word != 0 && !text.empty()) scramble_continue(key_word, text.data(), static_cast<uint16_t>(text.size()));
  return text;
}

// Cylinders at the end whose tracks hold nothing but the format filler need
// not be stored: the program formats them and leaves them so.
uint8_t cylinders_to_store(std::span<const uint8_t> image, const ImageSize& size) {
  // Works back from the last cylinder and stops at the first one holding any byte that is not
  // filler; an image that is all filler stores 0 cylinders.
  const size_t cylinder_bytes = static_cast<size_t>(size.heads) * size.sectors_per_track * SECTOR_BYTES;
  uint8_t n = size.cylinders;
  while (n > 0) {
    auto cylinder = image.subspan((n - 1) * cylinder_bytes, cylinder_bytes);
    if (!std::all_of(cylinder.begin(), cylinder.end(), [](uint8_t b) { return b == FORMAT_FILLER; })) break;
    --n;
  }
  return n;
}

}  // namespace

Result<Payload> build_payload(std::span<const uint8_t> image, const PackOptions& options) {
  // Only an exact byte count matches; the error lists every accepted size.
  const ImageSize* size = image_size_of_bytes(image.size());
  if (!size)
    return Error{"an image of " + std::to_string(image.size()) + " bytes is no standard diskette size; sizes: " +
                 standard_sizes_text()};
  auto cipher = cipher_for(options.password);
  if (!cipher) return Error{cipher.error()};
  auto description = stored_description(options.description_lines, cipher->key_word);
  if (!description) return Error{description.error()};

  ImageHeader h{};
  // For example, 18 sectors of 512 bytes give 9216.
  h.track_bytes = static_cast<uint16_t>(size->sectors_per_track * SECTOR_BYTES);
  h.sectors_per_track = size->sectors_per_track;
  h.heads = size->heads;
  h.format_cylinders = formatted_cylinders(*size);
  h.data_cylinders = cylinders_to_store(image, *size);
  h.sector_base = options.sector_base;
  h.interleave = options.interleave;
  h.skew = options.skew;
  h.drive_type = size->drive_type;
  h.density = size->density;
  h.key_word = cipher->key_word;
  h.password_check = cipher->password_check;
  // The length and CRC cover the description as stored, that is, after scrambling.
  h.comment_length = static_cast<uint16_t>(description->size());
  h.comment_crc = host_crc16(*description);
  h.image_time = options.image_time;
  h.image_date = options.image_date;
  // What the program would refuse to write is not packed. The sizes keep
  // the header's own limits; the layout is the user's.
  if (auto format = own_drive_format(h); !format)
    return Error{"the DOS program would refuse it: " + format.error(), format.fault()};

  Payload payload;
  // The header CRC covers the first HEADER_CRC_SPAN bytes and is stored straight after them,
  // inside the header.
  payload.bytes.resize(HEADER_BYTES);
  encode_header_fields(h, payload.bytes.data());
  store_le16(payload.bytes.data() + HEADER_CRC_SPAN, host_crc16(std::span(payload.bytes).first(HEADER_CRC_SPAN)));
  payload.bytes.insert(payload.bytes.end(), description->begin(), description->end());

  std::vector<uint8_t> stream;
  // The LZ carry runs through every track in order, so each track is coded with what the tracks
  // before it left in the carry.
  LzCarry carry{};
  // Only the cylinders that hold data get records; the rest are formatted and left empty.
  const size_t track_count = static_cast<size_t>(h.data_cylinders) * h.heads;
  for (size_t t = 0; t < track_count; ++t) {
    // The image is laid out cylinder by cylinder and then head by head, so track t starts at t *
    // track_bytes.
    const auto track = image.subspan(t * h.track_bytes, h.track_bytes);
    const CodedTrack coded = code_track(track, carry);
    const uint16_t length = static_cast<uint16_t>(coded.block.size());
    uint8_t head[TRACK_RECORD_HEAD_BYTES];
    store_le16(head, host_crc16(track));
    // A negated length marks a run-coded block; a 4610-byte run-coded block is stored as 0xEDFE.
    store_le16(head + 2, coded.run_length_coded ? static_cast<uint16_t>(-static_cast<int32_t>(length)) : length);
    stream.insert(stream.end(), head, head + TRACK_RECORD_HEAD_BYTES);
    stream.insert(stream.end(), coded.block.begin(), coded.block.end());
  }
  // The whole record stream is scrambled at once, in chunks whose size depends on the track
  // length. With data_state 0 the stream stays as it is, as the plain payload in the
  // chunk-boundary test shows.
  scramble_data_stream(stream, cipher->data_state, chunk_size_for(h.track_bytes));
  payload.bytes.insert(payload.bytes.end(), stream.begin(), stream.end());
  return payload;
}

Result<std::vector<uint8_t>> attach_payload(std::span<const uint8_t> stub, std::span<const uint8_t> payload) {
  if (auto s = check_stub(stub); !s) return Error{s.error()};
  std::vector<uint8_t> exe(stub.begin(), stub.end());
  exe.insert(exe.end(), payload.begin(), payload.end());
  return exe;
}

}  // namespace sfx
