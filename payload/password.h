// Accepting the password of a protected image: the one rule shared by the
// program's prompt, the inspector and the packer.
#pragma once
#include <stdint.h>

#include "common/crc16.h"
#include "common/fault.h"
#include "payload/cipher.h"
#include "payload/image_header.h"

namespace sfx {

// Checks the typed characters (a..z are folded to upper case here, as the
// prompt folds them while echoing) against the header's key_word and
// password_check. On success puts the data stream's cipher state into
// `data_cipher`; Fault::wrong_password, changing nothing, otherwise.
// More than MAX_PASSWORD_CHARS characters are refused.
Fault accept_password(const ImageHeader& header, Crc16Table& crc_table, const uint8_t* chars, uint16_t count,
                     CipherState& data_cipher);

}  // namespace sfx
