#include "host/cli/disk_image_input.h"

#include "host/cli/file_arguments.h"
#include "host/disk_image/disk_image.h"
#include "host/util/files.h"
#include "payload/mz_image.h"

namespace sfx {

Result<LoadedImage> load_disk_image(const std::string& path, PasswordSource& passwords) {
  auto input = read_input(path, {MAX_RAW_IMAGE_BYTES, "a diskette image"});
  if (!input) return Error{input.error()};
  std::vector<uint8_t>& bytes = input->bytes;
  const std::string shown = shown_input(path);
  // Each kind of input is told by its first bytes; other container formats
  // join here with their own reader.
  const bool packed = bytes.size() >= MZ_PREFIX_BYTES && has_mz_signature(bytes.data());
  if (!packed && !is_standard_stream(path) && disk_file_type_of(path) == DiskFileType::imagedisk) {
    auto disk = disk_image_from_imd(bytes);
    if (!disk) return Error{shown + ": " + disk.error()};
    return LoadedImage{std::move(disk->bytes), false};
  }
  if (!packed) return LoadedImage{std::move(bytes), false};

  auto info = read_payload_info(bytes);
  if (!info) return Error{shown + ": " + info.error()};
  PackedFile file{path, std::move(bytes), input->id, std::move(*info)};
  auto state = unlock_data(file, passwords);
  if (!state) return Error{shown + ": " + state.error()};
  auto image = extract_image(file.bytes, file.info, *state);
  if (!image) return Error{shown + ": " + image.error()};
  return LoadedImage{std::move(*image), true};
}

}  // namespace sfx
