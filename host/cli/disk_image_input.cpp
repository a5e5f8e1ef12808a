/*
 * Turns one input file into raw diskette image bytes along one of three paths. A file that is not
 * a packed program goes through disk_image_of_file. A packed program has its payload info read, is
 * unlocked with a password and is then extracted. With salvage, it is instead recovered as far as
 * possible. Every error after read_disk_file gets the input's shown name as a prefix.
 */
#include "host/cli/disk_image_input.h"

#include "host/cli/file_arguments.h"
#include "host/disk_image/disk_image.h"
#include "host/inspect/salvage.h"

namespace sfx {

Result<LoadedImage> load_disk_image(const std::string& path, DiskCommand command, PasswordSource& passwords,
                                    bool salvage) {
  auto input = read_disk_file(path, command);
  if (!input) return Error{input.error()};
  std::vector<uint8_t>& bytes = input->file.bytes;
  const std::string shown = shown_input(path);
  // read_disk_file has already classified the file, and only a packed program needs unlocking, so
  // any other kind returns here with from_packed_program false.
  if (input->kind->type != DiskFileType::packed_program) {
    auto disk = disk_image_of_file(*input->kind, std::move(bytes));
    if (!disk) return Error{shown + ": " + disk.error()};
    return LoadedImage{std::move(disk->bytes), false, {}};
  }

  auto info = read_payload_info(bytes);
  if (!info) return Error{shown + ": " + info.error()};
  PackedFile file{path, std::move(bytes), input->file.id, std::move(*info)};
  auto state = unlock_data(file, passwords);
  if (!state) return Error{shown + ": " + state.error()};
  if (salvage) {
    SalvagedImage salvaged = salvage_image(file.bytes, file.info, *state);
    std::string damage;
    // The salvaged image is returned even when incomplete, and damage is filled only then, e.g.
    // "38 of 40 stored tracks recovered; " followed by the per-track text.
    if (!salvaged.complete())
      damage = shown + ": damaged image: " + std::to_string(salvaged.good_tracks()) + " of " +
               std::to_string(salvaged.tracks.size()) + " stored tracks recovered; " +
               salvage_damage_text(salvaged, file.info.header.heads);
    return LoadedImage{std::move(salvaged.bytes), true, std::move(damage)};
  }
  auto image = extract_image(file.bytes, file.info, *state);
  if (!image) return Error{shown + ": " + image.error()};
  return LoadedImage{std::move(*image), true, {}};
}

}  // namespace sfx
