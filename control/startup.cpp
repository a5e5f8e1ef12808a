#include "control/startup.h"

#include "control/ask_password.h"
#include "control/console.h"
#include "control/copy_loop.h"
#include "control/program_state.h"
#include "control/show_description.h"
#include "diskette/drive_discovery.h"
#include "diskette/write_formats.h"
#include "payload/buffer_block.h"
#include "payload/payload_file.h"
#include "payload/payload_stream.h"
#include "platform/dos.h"

namespace sfx {
namespace {

// The two texts written before any message exists for the user.
const char DOS_TOO_OLD[] = "\r\nRequires at least DOS 3.3\r\n$";
const char NO_PROGRAM_MEMORY[] = "\r\nNot enough memory to execute.\r\n$";

void end_with_message(ProgramState& s, MessageId id) {
  show_message(s, id);
  s.dos->end_program(1);
}

// Whether the format that the target drive gets for the image holds it; an
// image beyond it is treated as damaged rather than written wrongly.
Fault check_image_for_target(ProgramState& s) {
  uint8_t block[DEVICE_PARAMS_BYTES];
  uint8_t format;
  return check_image_for_drive(s.header, drive_type_of(*s.dos, s.target_letter, block), format);
}

}  // namespace

const char COPYRIGHT_LINE[] = "Copyright (C) the sfxdisk developers. Free to copy and use.\r\n";

void startup(ProgramState& s, Dos& dos) {
  if (dos.version() < OLDEST_DOS) {
    dos.display_string(DOS_TOO_OLD);
    dos.terminate_program();
    return;
  }
  // The environment block is reached through the platform, which keeps its
  // address from the start.
  if (!dos.resize_program_block(PROGRAM_PARAGRAPHS)) {
    dos.display_string(NO_PROGRAM_MEMORY);
    dos.terminate_program();
    return;
  }
  uint8_t* raw = reinterpret_cast<uint8_t*>(&s);
  for (uint32_t i = 0; i < sizeof s; ++i) raw[i] = 0;
  s.dos = &dos;
  main_sequence(s);
}

void main_sequence(ProgramState& s) {
  Dos& dos = *s.dos;
  show_message(s, MSG_BANNER);
  write_text(s, COPYRIGHT_LINE);

  uint16_t handle;
  if (open_payload(dos, s.own_letter, handle) != Fault::none) return end_with_message(s, MSG_IMAGE_DAMAGED);
  // Lives as long as the program: the process ends inside this function.
  DosFileSource payload_file(dos, handle);
  TrackReader& reader = s.reader;
  reader.source = &payload_file;
  reader.crc_table = &s.crc_table;
  if (read_header(payload_file, s.crc_table, s.header, reader.cipher) != Fault::none)
    return end_with_message(s, MSG_IMAGE_DAMAGED);
  reader.track_bytes = s.header.track_bytes;

  show_description(s);
  if (ask_password(s) != Fault::none) return end_with_message(s, MSG_CANCELLED);

  const uint8_t type = s.header.drive_type;  // 1..6: read_header checks it
  if (find_drive(dos, type, 0) == 0) {
    show_message(s, MSG_NEED_DRIVE);
    write_text(s, drive_type_names[type - 1]);
    return end_with_message(s, MSG_NEED_DRIVE_END);
  }
  const uint8_t letter = find_drive(dos, type, s.own_letter);
  if (letter == 0) return end_with_message(s, MSG_OWN_DRIVE);
  s.target_letter = letter;
  s.target.number = drive_number_of(letter);
  if (check_image_for_target(s) != Fault::none) return end_with_message(s, MSG_IMAGE_DAMAGED);

  uint8_t* block = dos.allocate(BUFFER_BLOCK_PARAGRAPHS);
  if (block == nullptr) return end_with_message(s, MSG_NO_MEMORY);
  // A block too small to hold the two track buffers and some stream is no block.
  if (lay_out_buffers(reader, block, dos.allocated_bytes()) != Fault::none) return end_with_message(s, MSG_NO_MEMORY);

  dos.end_program(static_cast<uint8_t>(copy_loop(s)));
}

}  // namespace sfx
