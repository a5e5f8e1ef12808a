#include "host/cli/disk_image_input.h"

#include "host/cli/file_arguments.h"
#include "host/disk_image/disk_image.h"
#include "host/inspect/salvage.h"
#include "host/util/command_input.h"

namespace sfx {

Result<LoadedImage> load_disk_image(const std::string& path, PasswordSource& passwords, bool salvage) {
  auto input = read_command_input(path, ANY_DISKETTE_FILE);
  if (!input) return Error{input.error()};
  std::vector<uint8_t>& bytes = input->file.bytes;
  const std::string shown = shown_input(path);
  // Other container formats join here with their own reader.
  if (input->kind == InputKind::imagedisk_file) {
    auto disk = disk_image_from_imd(bytes);
    if (!disk) return Error{shown + ": " + disk.error()};
    return LoadedImage{std::move(disk->bytes), false, {}};
  }
  if (input->kind == InputKind::raw_image) return LoadedImage{std::move(bytes), false, {}};

  auto info = read_payload_info(bytes);
  if (!info) return Error{shown + ": " + info.error()};
  PackedFile file{path, std::move(bytes), input->file.id, std::move(*info)};
  auto state = unlock_data(file, passwords);
  if (!state) return Error{shown + ": " + state.error()};
  if (salvage) {
    SalvagedImage salvaged = salvage_image(file.bytes, file.info, *state);
    std::string damage;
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
