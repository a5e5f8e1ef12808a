/*
 * Opens a packed .EXE and takes it through the steps of the reading commands. open_packed_file
 * reads the file, refuses other kinds, reads the payload header and refuses a payload the program
 * itself would refuse to write. unlock_data turns a password from a PasswordSource into the cipher
 * state, and check_unlocked_file decodes every track with that state. track_line formats one track
 * for the -v lists.
 */
#include "host/cli/packed_file.h"

#include <cstdio>

#include "host/cli/file_arguments.h"
#include "host/cli/password_input.h"
#include "host/inspect/data_check.h"
#include "host/text/cp437.h"
#include "host/disk_image/disk_file_types.h"

namespace sfx {

Result<PackedFile> open_packed_file(const std::string& name, DiskCommand command) {
  auto input = read_disk_file(name, command);
  if (!input) return Error{input.error()};
  const std::string shown = is_standard_stream(name) ? "standard input" : name;
  // A raw kind means the bytes carry no MZ signature, so the message says that instead of naming a
  // file type.
  if (input->kind->type == DiskFileType::raw) return Error{shown + ": not a DOS program (no MZ signature)"};
  if (input->kind->type != DiskFileType::packed_program)
    return Error{shown + " is " + input->kind->name + ", not a packed program"};
  auto info = read_payload_info(input->file.bytes);
  // The reading error's fault is kept together with the prefixed message.
  if (!info) return Error{shown + ": " + info.error(), info.fault()};
  // What the program refuses to write is no image to show, check or extract.
  if (info->refusal) return Error{shown + ": " + info->refusal->message, info->refusal->fault};
  return PackedFile{name, std::move(input->file.bytes), input->file.id, std::move(*info)};
}

std::string track_line(const TrackReport& track) {
  char line[96];
  std::snprintf(line, sizeof line, "  cylinder %2u head %u: %s, %u bytes", track.cylinder, track.head,
                track.block_length < 0 ? "run-length coded" : "LZ",
                static_cast<unsigned>(track.block_length < 0 ? -track.block_length : track.block_length));
  return line;
}

Result<std::string> PasswordSource::password_for(const PackedFile& file) {
  if (!from_file()) {
    // For standard input the prompt names no file.
    const std::string shown = is_standard_stream(file.name) ? "" : " for " + file.name;
    return prompt_password("Password" + shown + ": ", false);
  }
  // read_ caches the result, error included, so the file is read at most once. A failed read then
  // gives the same error for every file.
  if (!read_) {
    auto line = read_password_file(file_);
    read_ = line ? Result<std::string>(line->text) : Result<std::string>(Error{line.error()});
  }
  return *read_;
}

Result<uint16_t> unlock_data(const PackedFile& file, PasswordSource& passwords) {
  // An unprotected image gets its cipher state without any password, so no prompt is shown.
  if (!file.info.is_protected()) return data_cipher_state(file.info, std::nullopt);
  auto password = passwords.password_for(file);
  if (!password) return Error{password.error()};
  return unlock_with_typed_password(file.info, *password);
}

DataCheck check_unlocked_file(const PackedFile& file, uint16_t cipher_state,
                            const std::function<void(const TrackReport&)>& on_track) {
  const std::string shown = shown_input(file.name);
  auto tracks = check_packed_data(file.bytes, file.info, cipher_state,
                                  [&](const TrackReport& track, std::span<const uint8_t>) {
                                    if (on_track) on_track(track);
                                  });
  if (!tracks) return {false, shown + ": " + tracks.error()};
  // The count of tracks that check_packed_data decoded goes into the message.
  return {true, shown + ": all " + std::to_string(*tracks) + " stored tracks decode and pass their checks"};
}

}  // namespace sfx
