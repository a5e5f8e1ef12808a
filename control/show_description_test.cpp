/*
 * Tests show_description against a fake DOS. show builds a zeroed ProgramState around a payload
 * file that holds the given description bytes and one marker byte. It sets the header's date,
 * length, check value and key, runs show_description, and returns the screen, the file position
 * and the reader's cipher state. The cases check lines split at NULs, an empty description, a
 * scrambled description, and damaged, short or overlong ones. Each time, the file must end up just
 * past the description.
 */
#include "control/show_description.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/dos_date_time.h"
#include "testing/message_screen_text.h"
#include "control/program_state.h"
#include "payload/cipher.h"
#include "payload/payload_file.h"
#include "testing/fake_dos.h"

namespace sfx {
namespace {

using namespace std::string_literals;

struct Shown {
  std::string screen;
  size_t file_position;
  CipherState cipher_after;
};

// Shows `stored` as the description that follows the header, with the
// header's length and check value given or taken from the bytes.
Shown show(const std::string& stored, CipherState key_word = 0, int length = -1, int crc = -1) {
  FakeDos dos;
  dos.file.assign(stored.begin(), stored.end());
  // The marker sits one byte past the description, so a file position equal to the description's
  // size means the data stream starts right after it.
  dos.file.push_back(0xEE);  // the data stream begins here
  auto s = std::make_unique<ProgramState>();
  s->dos = &dos;
  DosFileSource payload_file(dos, 5);
  s->reader.source = &payload_file;
  s->header.image_date = pack_dos_date(1994, 3, 5);
  s->header.image_time = pack_dos_time(9, 7, 30);
  s->header.key_word = key_word;
  s->reader.cipher = key_word;
  // A length of -1 takes the size of the bytes; a given length makes the header disagree with the
  // file.
  s->header.comment_length = static_cast<uint16_t>(length < 0 ? stored.size() : static_cast<size_t>(length));
  // A check value of -1 is computed over the stored bytes as given, scrambled or not, so the check
  // passes.
  s->header.comment_crc = crc >= 0 ? static_cast<uint16_t>(crc)
                                   : crc16(s->crc_table, reinterpret_cast<const uint8_t*>(stored.data()),
                                           static_cast<uint16_t>(stored.size()));
  show_description(*s);
  return {dos.screen, dos.file_position, s->reader.cipher};
}

// The caption, the date of every test image and the separator.
std::string date_lines() {
  return message_screen_text(MSG_DATE_CAPTION) + "Mar 5, 1994  09:07:30" + message_screen_text(MSG_SEPARATOR);
}

std::string lines(std::initializer_list<std::string> texts) {
  std::string out;
  for (const std::string& t : texts) out += message_screen_text(MSG_COMMENT_INDENT) + t + message_screen_text(MSG_NEWLINE);
  return out;
}

TEST(ShowDescription, DateThenLinesThenANewline) {
  const std::string head = date_lines();
  const std::string end = message_screen_text(MSG_NEWLINE);
  struct Case {
    std::string stored;
    std::string shown;
  };
  // A trailing NUL adds no line, but a leading or doubled NUL gives an empty line.
  const Case cases[] = {
      {"A\0B"s, lines({"A", "B"})},
      {"A\0B\0"s, lines({"A", "B"})},
      {"A\0\0B"s, lines({"A", "", "B"})},
      {"\0A"s, lines({"", "A"})},
      {std::string(1024, 'x'), lines({std::string(1024, 'x')})},
      {"", ""},
  };
  for (const Case& c : cases) {
    const Shown shown = show(c.stored);
    EXPECT_EQ(shown.screen, head + c.shown + end) << c.stored;
    EXPECT_EQ(shown.file_position, c.stored.size()) << "the data stream starts right after it";
  }
}

TEST(ShowDescription, ProtectedImageShowsItsDescriptionAndKeepsTheCipherState) {
  std::string stored = "Disk one\0of two"s;
  // Scrambled with the same key word that the header and reader get; the cipher state is expected
  // back unchanged afterwards.
  scramble_continue(0x5A3C, reinterpret_cast<uint8_t*>(stored.data()), static_cast<uint16_t>(stored.size()));
  const Shown shown = show(stored, 0x5A3C);
  EXPECT_NE(shown.screen.find(lines({"Disk one", "of two"})), std::string::npos) << shown.screen;
  EXPECT_EQ(shown.cipher_after, 0x5A3C);
}

TEST(ShowDescription, DamagedMissingOrOverlongDescriptionsShowNoLines) {
  const std::string head = date_lines();
  const std::string end = message_screen_text(MSG_NEWLINE);
  // A check value of 0x1234 is expected not to match these bytes, yet all three bytes are still
  // read.
  const Shown damaged = show("A\0B"s, 0, -1, 0x1234);
  EXPECT_EQ(damaged.screen, head) << "a failed check leaves out the closing newline too";
  EXPECT_EQ(damaged.file_position, 3u);
  // The header claims 40 bytes, but only "AB" and the marker follow.
  const Shown cut_short = show("AB", 0, 40);
  EXPECT_EQ(cut_short.screen, head + end);
  // 1100 bytes are passed over unshown, while the 1024 bytes above are shown in full.
  const Shown overlong = show(std::string(1100, 'x'), 0, 1100);
  EXPECT_EQ(overlong.screen, head + end);
  EXPECT_EQ(overlong.file_position, 1100u) << "passed over, so the data stream starts in the right place";
}

}  // namespace
}  // namespace sfx
