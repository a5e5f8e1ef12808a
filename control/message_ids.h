// The program's messages, by role. Their texts are in message_texts.h.
#pragma once
#include <stdint.h>

namespace sfx {

enum MessageId : uint8_t {
  MSG_BANNER,
  MSG_IMAGE_DAMAGED,
  MSG_CANCELLED,
  MSG_NO_MEMORY,
  MSG_NEED_DRIVE,
  MSG_NEED_DRIVE_END,
  MSG_OWN_DRIVE,
  MSG_DATE_CAPTION,
  MSG_SEPARATOR,
  MSG_COMMENT_INDENT,
  MSG_NEWLINE,
  MSG_PASSWORD_PROMPT,
  MSG_BAD_PASSWORD,
  MSG_INSERT_DISK,
  MSG_INSERT_DISK_DRIVE,
  MSG_INSERT_DISK_KEYS,
  MSG_COPY_DONE,
  MSG_ANOTHER_COPY,
  MSG_WRITE_FAILED,
  MESSAGE_COUNT,
};

}  // namespace sfx
