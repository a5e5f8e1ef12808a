/*
 * Writes the image onto one blank diskette after another. copy_loop asks for a disk, readies and
 * locks the target drive, and calls write_diskette. write_diskette takes each track from the
 * reader, formats and writes it, and prints a percentage after every cylinder. The reader is
 * marked at its first track once, and for each further copy it is rewound there and its decoder is
 * reset. All short texts are built in the line buffer that messages are expanded into.
 */
#include "control/copy_loop.h"

#include "control/console.h"
#include "control/program_state.h"
#include "diskette/drive_setup.h"
#include "diskette/track_writer.h"
#include "payload/track_reader.h"

namespace sfx {

// Indexed by header.density, so that value must be 0, 1 or 2; each row has room for the word and
// its NUL.
const char density_words[3][9] = {"low", "high", "extended"};

namespace {

void show_insert_prompt(ProgramState& s) {
  show_message(s, MSG_INSERT_DISK);
  write_text(s, density_words[s.header.density]);
  show_message(s, MSG_INSERT_DISK_DRIVE);
  // The drive text goes into the line buffer, which every show_message overwrites, so it is
  // written out before the next message.
  s.line_buffer[0] = static_cast<char>(s.target_letter);
  s.line_buffer[1] = ':';
  s.line_buffer[2] = '\0';
  write_text(s, s.line_buffer);
  show_message(s, MSG_INSERT_DISK_KEYS);
}

// Esc or Enter; every other key (both codes of an extended one too) is passed over.
uint8_t wait_for_enter_or_esc(ProgramState& s) {
  for (;;) {
    const uint8_t key = read_fresh_key(s);
    if (key == KEY_ENTER || key == KEY_ESC) return key;
  }
}

// Formats and writes every track of one diskette. Returns 0 or 1.
uint16_t write_diskette(ProgramState& s) {
  const ImageHeader& h = s.header;
  for (uint8_t cylinder = 0;;) {
    for (uint8_t head = 0; head < h.heads; ++head) {
      const uint8_t* data = nullptr;
      // Cylinders from data_cylinders on are formatted with no data; for example, data_cylinders
      // 40 and format_cylinders 80 give 40 empty cylinders.
      if (cylinder < h.data_cylinders) {
        if (next_track(s.reader) != Fault::none) {
          show_message(s, MSG_IMAGE_DAMAGED);
          return 1;
        }
        data = s.reader.track_buffer;
      }
      // A track gets TRACK_ATTEMPTS tries in all; the copy fails when the last of them still
      // faults.
      uint8_t attempts = TRACK_ATTEMPTS;
      while (format_and_write_track(*s.dos, s.target, h, cylinder, head, data) != Fault::none) {
        if (--attempts == 0) {
          show_message(s, MSG_WRITE_FAILED);
          return 1;
        }
      }
    }
    ++cylinder;
    // The percentage is shown after each full cylinder: with 80 cylinders, the first one gives 1 *
    // 100 / 80 = 1, and the last gives 100.
    format_progress(static_cast<uint8_t>(cylinder * 100u / h.format_cylinders), s.line_buffer);
    write_text(s, s.line_buffer);
    if (cylinder == h.format_cylinders) break;
  }
  show_message(s, MSG_COPY_DONE);
  return 0;
}

}  // namespace

// The template is copied with its NUL, so `text` needs 13 bytes; digits are then set from the
// units up, and leading zeros become blanks: 7 gives "\r  7 percent".
void format_progress(uint8_t percent, char* text) {
  static const char PROGRESS_LINE[] = "\r000 percent";
  for (uint8_t i = 0; i < sizeof PROGRESS_LINE; ++i) text[i] = PROGRESS_LINE[i];
  text[3] = static_cast<char>('0' + percent % 10);
  text[2] = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
  text[1] = percent >= 100 ? static_cast<char>('0' + percent / 100) : ' ';
}

uint16_t copy_loop(ProgramState& s) {
  Dos& dos = *s.dos;
  // This is the position that rewind_to_first_track returns to before each further copy.
  mark_first_track(s.reader);
  for (;;) {
    show_insert_prompt(s);
    if (wait_for_enter_or_esc(s) == KEY_ESC) {
      show_message(s, MSG_CANCELLED);
      return 1;
    }
    reset_decoder(s.reader.decoder);
    uint16_t result;
    if (prepare_drive(dos, s.target, s.header) != Fault::none) {
      // The drive no longer reports a type whose format holds the image.
      show_message(s, MSG_WRITE_FAILED);
      result = 1;
    } else {
      show_message(s, MSG_SEPARATOR);
      // The volume stays locked only while the tracks are written, and it is unlocked whatever
      // write_diskette returns.
      lock_volume(dos, s.target);
      result = write_diskette(s);
      unlock_volume(dos, s.target);
    }
    // Runs whether or not prepare_drive succeeded.
    restore_drive(dos, s.target);
    show_message(s, MSG_ANOTHER_COPY);
    const uint8_t key = read_fresh_key(s);
    show_message(s, MSG_NEWLINE);
    // Any key but Y or y ends the loop with the result of the last attempt.
    if (key != 'Y' && key != 'y') return result;
    rewind_to_first_track(s.reader);
  }
}

}  // namespace sfx
