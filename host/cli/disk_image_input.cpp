#include "host/cli/disk_image_input.h"

#include <filesystem>

#include "host/cli/packed_file.h"
#include "host/disk_image/disk_image.h"
#include "host/util/files.h"
#include "payload/mz_image.h"

namespace sfx {

Result<LoadedImage> load_disk_image(const std::string& path, const std::string& password_file) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    return Error{path + ": not a regular file (a diskette image is read from a file)"};
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > MAX_RAW_IMAGE_BYTES)
    return Error{path + ": " + std::to_string(size) + " bytes is larger than any diskette image (at most " +
                 std::to_string(MAX_RAW_IMAGE_BYTES >> 20) + " MiB are read)"};
  auto bytes = read_whole_file(path);
  if (!bytes) return Error{bytes.error()};
  // Each kind of input is told by its first bytes; other container formats
  // join here with their own reader.
  const bool packed = bytes->size() >= MZ_PREFIX_BYTES && has_mz_signature(bytes->data());
  if (!packed && disk_file_type_of(path) == DiskFileType::imagedisk) {
    auto disk = disk_image_from_imd(*bytes);
    if (!disk) return Error{path + ": " + disk.error()};
    return LoadedImage{std::move(disk->bytes), false};
  }
  if (!packed) return LoadedImage{std::move(*bytes), false};

  auto info = read_payload_info(*bytes);
  if (!info) return Error{path + ": " + info.error()};
  PackedFile file{std::move(*bytes), std::move(*info)};
  auto state = unlock_data(file, password_file);
  if (!state) return Error{state.error()};
  auto image = extract_image(file.bytes, file.info, *state);
  if (!image) return Error{path + ": " + image.error()};
  return LoadedImage{std::move(*image), true};
}

}  // namespace sfx
