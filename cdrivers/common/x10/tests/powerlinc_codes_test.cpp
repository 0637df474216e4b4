/*
 * Checks the PowerLinc conversions against values written out by hand, in both directions where
 * there are two. The stray characters and the refused address show that bad input gives 0 or false
 * and leaves the outputs alone.
 */
#include "cdrivers/common/x10/powerlinc_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "cdrivers/common/x10/x10_codes.h"

namespace {

namespace pl = x10::powerlinc;

TEST(PowerlincCodesTest, AddressLetters) {
  struct Case { char digit, letter; };
  const Case cases[] = {{'0', 'A'}, {'9', 'J'}, {'A', 'K'}, {'F', 'P'}};
  for (const Case& c : cases) {
    EXPECT_EQ(pl::CIFadd2PL(c.digit), c.letter);
    EXPECT_EQ(pl::PLadd2CIF(c.letter), c.digit);
  }
}

TEST(PowerlincCodesTest, FunctionLetters) {
  struct Case { char function, letter; };
  const Case cases[] = {{'0', 'm'}, {'2', 'c'}, {'3', 'k'}, {'4', 'o'}, {'5', 'g'},
                        {'9', 'f'}, {'A', 'd'}, {'B', 'l'}, {'C', 'p'}, {'F', 'j'}};
  for (const Case& c : cases) EXPECT_EQ(pl::CIFcmd2PL(c.function), c.letter) << c.function;
  // Characters that are no function digit give no letter instead of reading
  // beside the table.
  for (char stray : {'H', 'z', 'a', ':', '/', '\0', '\x80'}) EXPECT_EQ(pl::CIFcmd2PL(stray), 0) << int(stray);
}

// Every function sent comes back as itself when the interface hears it: no
// two functions share a letter.
TEST(PowerlincCodesTest, FunctionLettersRoundTrip) {
  for (char digit : std::string("0123456789ABCDEF")) {
    const char letter = pl::CIFcmd2PL(digit);
    // The range is checked apart from the round trip because the way back looks only at the low
    // four bits, where "M" and "m" are the same.
    EXPECT_GE(letter, 'a') << digit;
    EXPECT_LE(letter, 'p') << digit;
    EXPECT_EQ(pl::PLcmd2CIF(letter), digit) << digit;
  }
}

TEST(PowerlincCodesTest, ReceivedFunctionLetters) {
  const char* letters = "meckogainfdlphbj";
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pl::PLcmd2CIF(letters[i]), digits[i]) << letters[i];
}

TEST(PowerlincCodesTest, ReceivedLevelLetters) {
  struct Case { char letter; int level; };
  const Case cases[] = {{'A', 6}, {'M', 0}, {'P', 3}, {'J', 15}};
  // "P" is 0x50, so its low four bits pick entry 0, and "A" (0x41) picks entry 1.
  for (const Case& c : cases) EXPECT_EQ(pl::code2level[c.letter & 0x0F], c.level) << c.letter;
}

TEST(PowerlincCodesTest, ManchesterForms) {
  // House A has the code 0x6, binary 0110, which becomes 01 10 10 01, or 0x69. Index 1 is code
  // 0xE, 1110, giving 0xA9.
  EXPECT_EQ(pl::units[0], 0x69);
  EXPECT_EQ(pl::units[1], 0xA9);
  EXPECT_EQ(pl::units[15], 0xA5);
  // These are coded from the plain value, not from an X10 code: 1 is 0001 and becomes 01 01 01 10,
  // or 0x56.
  const std::uint8_t hexits[] = {0x55, 0x56, 0x59, 0x5A};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pl::hexits[i], hexits[i]);
  EXPECT_EQ(pl::hexits[15], 0xAA);
}

TEST(PowerlincCodesTest, TranslateAddress) {
  std::uint8_t house = 0, unit = 0;
  ASSERT_TRUE(pl::TranslateAddress(x10::HostAddress('0', 'F'), house, unit));
  EXPECT_EQ(house, 0x69);
  EXPECT_EQ(unit, 0xA5);
  // No Manchester byte can be 0x11, as it contains the pair 00, so any write shows. The house is
  // valid here, which catches a house stored before the unit is checked.
  house = unit = 0x11;
  EXPECT_FALSE(pl::TranslateAddress(x10::HostAddress('0', 'Z'), house, unit));
  EXPECT_EQ(house, 0x11);
  EXPECT_EQ(unit, 0x11);
}

}  // namespace
