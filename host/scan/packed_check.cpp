/*
 * Builds the scan record for one packed diskette in stages, each of which can end it early: read
 * the payload description, identify the program in front of it and describe the header, then
 * unlock the data and check every track while copying it into a raw image, and finally hash that
 * image. A stage that fails sets the record's status and problem and returns what was gathered so
 * far. With keep_image the record also takes the raw image and payload description, or a salvaged
 * image when the track check fails.
 */
#include "host/scan/packed_check.h"

#include <cstdio>

#include "diskette/write_formats.h"
#include "host/inspect/data_check.h"
#include "host/inspect/salvage.h"
#include "host/inspect/program_identity.h"
#include "host/pack/image_sizes.h"
#include "host/text/cp437.h"
#include "host/text/date_text.h"

namespace sfx {
namespace {

void describe_header(const PayloadInfo& info, ScanRecord& record) {
  const ImageHeader& h = info.header;
  record.image_bytes = raw_image_bytes(h);
  const ImageSize* size = image_size_of_bytes(record.image_bytes);
  // An image whose byte count matches no known size is still described, as "non-standard".
  record.image_kind = size ? size->name : "non-standard";
  record.date = dos_date_time_text(h.image_time, h.image_date, 'T');
  // Only the first description line is reported.
  if (!info.description_lines.empty()) record.description = cp437_to_visible_utf8(info.description_lines.front());
  char layout[96];
  std::snprintf(layout, sizeof layout, "interleave %u, skew %d, sector base %u", h.interleave, h.skew, h.sector_base);
  record.layout = layout;
  record.is_protected = info.is_protected();
}

// The cipher state of the first password that fits, or why none was tried.
Result<uint16_t> unlock(const PayloadInfo& info, const std::vector<std::string>& passwords) {
  // An unprotected image gets its cipher state without any password.
  if (!info.is_protected()) return data_cipher_state(info, std::nullopt);
  if (passwords.empty()) return Error{"not checked: the image is protected and no password file was given"};
  // Passwords are tried in the given order, and the first that unlocks wins.
  for (const std::string& password : passwords)
    if (auto state = unlock_with_typed_password(info, password)) return state;
  return Error{"not checked: the image is protected and none of the " + std::to_string(passwords.size()) +
               " passwords fits"};
}

}  // namespace

ScanRecord check_packed_file(const std::string& path, std::span<const uint8_t> bytes,
                             const std::vector<std::string>& passwords, bool keep_image) {
  ScanRecord record;
  record.path = path;
  record.file_bytes = bytes.size();
  auto info = read_payload_info(bytes);
  if (!info) {
    record.status = PackedStatus::damaged;
    record.problem = info.error();
    return record;
  }
  // The program is identified only from the bytes before the payload.
  const ProgramIdentity program = identify_program(bytes.first(info->payload_offset));
  record.own_program = program.own;
  record.program_version = program.version;
  record.program = describe_program(program);
  record.program_bytes = program.bytes;
  // The header is described before the refusal check, so a refused file still reports its size,
  // date and layout.
  describe_header(*info, record);
  if (info->refusal) {
    record.status = PackedStatus::damaged;
    record.problem = info->refusal->message;
    return record;
  }
  auto state = unlock(*info, passwords);
  if (!state) {
    // A protected file no password opens is reported as unchecked, not as damaged.
    record.status = PackedStatus::protected_unchecked;
    record.problem = state.error();
    return record;
  }
  // Bytes of the image that no track fills keep the format filler.
  std::vector<uint8_t> image(raw_image_bytes(info->header), FORMAT_FILLER);
  auto checked = check_packed_data(bytes, *info, *state, [&](const TrackReport& t, std::span<const uint8_t> track) {
    std::copy(track.begin(), track.end(), image.begin() + static_cast<std::ptrdiff_t>(track_offset_in_image(info->header, t.cylinder, t.head)));
  });
  if (!checked) {
    record.status = PackedStatus::damaged;
    record.problem = checked.error();
    if (keep_image) {
      SalvagedImage salvaged = salvage_image(bytes, *info, *state);
      record.image = std::move(salvaged.bytes);
      record.info = std::move(*info);
      record.salvaged = true;
    }
    return record;
  }
  auto hashes = hash_image(info->header, image);
  if (!hashes) {
    record.status = PackedStatus::damaged;
    record.problem = hashes.error();
    return record;
  }
  record.hashes = std::move(*hashes);
  if (keep_image) {
    // The payload description is moved only here, after every use of it above.
    record.info = std::move(*info);
    record.image = std::move(image);
  }
  return record;
}

}  // namespace sfx
