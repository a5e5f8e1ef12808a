/*
 * Checks the "123456789" check value, that zero bytes return 0, and that a CRC continued over 4
 * then 5 bytes matches.
 */
#include "common/crc16.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sfx {
namespace {

TEST(Crc16, MatchesTheArcCheckValuesAndContinues) {
  Crc16Table table{};
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16(table, digits, 9), 0xBB3D);
  EXPECT_EQ(crc16(table, digits, 0), 0);
  EXPECT_EQ(crc16(table, digits + 4, 5, crc16(table, digits, 4)), 0xBB3D);
}

}  // namespace
}  // namespace sfx
