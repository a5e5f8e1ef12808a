/*
 * Checks that ask_password skips an unprotected image, rejects a password with the right CRC but
 * another check value, accepts the right one typed in lower case without echoing it, and leaves
 * the cipher state as it was on cancel.
 */
#include "control/ask_password.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/message_screen_text.h"
#include "control/program_state.h"
#include "payload/cipher.h"
#include "testing/fake_dos.h"

namespace sfx {
namespace {

// An image protected by "ADAD". "AHAA" has the same crc16 (4A64h) but
// another check value.
struct Protected {
  // Gives the state an image protected by "ADAD" has: key word and check value from
  // password_values, and the cipher seeded with the CRC.
  Protected() : s(std::make_unique<ProgramState>()) {
    s->dos = &dos;
    values = password_values(s->crc_table, reinterpret_cast<const uint8_t*>("ADAD"), 4);
    s->header.key_word = values.crc;
    s->header.password_check = values.check;
    s->reader.cipher = values.crc;
  }
  FakeDos dos;
  std::unique_ptr<ProgramState> s;
  PasswordValues values;
};

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(AskPassword, UnprotectedImageAsksNothing) {
  FakeDos dos;
  auto s = std::make_unique<ProgramState>();
  s->dos = &dos;
  EXPECT_EQ(ask_password(*s), Fault::none);
  EXPECT_EQ(dos.screen, "");
  EXPECT_EQ(dos.flushes, 0);
}

TEST(AskPassword, OnlyTheRightPasswordPassesBothChecks) {
  Protected p;
  ASSERT_EQ(p.values.crc, 0x4A64);
  // Three prompts: AHAA fails on the check value, the empty line fails, and adad is folded to ADAD
  // and accepted, so two rejections.
  p.dos.type("AHAA\r\radad\r");  // same CRC, other check value; empty; the right one in lower case
  EXPECT_EQ(ask_password(*p.s), Fault::none);
  EXPECT_EQ(count_of(p.dos.screen, message_screen_text(MSG_BAD_PASSWORD)), 2);
  EXPECT_EQ(count_of(p.dos.screen, message_screen_text(MSG_PASSWORD_PROMPT)), 3);
  // Acceptance keys the cipher: 4A64h XORed with the derived key.
  EXPECT_EQ(p.s->reader.cipher, static_cast<CipherState>(0x4A64 ^ p.values.key));
  EXPECT_EQ(p.dos.screen.find("ADAD"), std::string::npos) << "the entry is masked";
}

TEST(AskPassword, EscOnAnEmptyEntryCancelsAndLeavesTheState) {
  Protected p;
  p.dos.type("WRONG\r\x1b");
  EXPECT_EQ(ask_password(*p.s), Fault::cancelled);
  EXPECT_EQ(p.s->reader.cipher, 0x4A64) << "a rejected attempt changes nothing";
}

}  // namespace
}  // namespace sfx
