/*
 * Folds the typed characters to upper case, derives CRC, check and key values from them, and sets
 * the data cipher to key_word XOR key only when the CRC and the check both match the header.
 */
#include "payload/password.h"

#include "common/bytes.h"

namespace sfx {

Fault accept_password(const ImageHeader& header, Crc16Table& crc_table, const uint8_t* chars, uint16_t count,
                     CipherState& data_cipher) {
  if (count > MAX_PASSWORD_CHARS) return Fault::wrong_password;
  uint8_t folded[MAX_PASSWORD_CHARS];
  for (uint16_t i = 0; i < count; ++i) folded[i] = upper_case_letter(chars[i]);
  const PasswordValues values = password_values(crc_table, folded, count);
  if (values.crc != header.key_word || values.check != header.password_check) return Fault::wrong_password;
  data_cipher = static_cast<CipherState>(header.key_word ^ values.key);
  return Fault::none;
}

}  // namespace sfx
