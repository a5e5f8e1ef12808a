#include "host/cli/packed_file.h"

#include "host/cli/password_input.h"
#include "host/text/cp437.h"
#include "host/util/files.h"

namespace sfx {

Result<PackedFile> open_packed_file(const std::string& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return Error{bytes.error()};
  auto info = read_payload_info(*bytes);
  if (!info) return Error{path + ": " + info.error()};
  return PackedFile{std::move(*bytes), std::move(*info)};
}

Result<uint16_t> unlock_data(const PackedFile& file, const std::string& password_file) {
  if (!file.info.is_protected()) return data_cipher_state(file.info, std::nullopt);
  auto password = password_file.empty() ? prompt_password("Password: ", false) : read_password_file(password_file);
  if (!password) return Error{password.error()};
  // Typed on Linux as Unicode; the image was made with the code page 437 form.
  auto dos_password = utf8_to_cp437(*password, TextRole{"the password", true});
  if (!dos_password) return Error{dos_password.error()};
  return data_cipher_state(file.info, *dos_password);
}

}  // namespace sfx
