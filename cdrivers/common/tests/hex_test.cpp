/*
 * Checks three conversions between bytes and hex text: a value to one digit, a block of bytes to a
 * dump line with a stamp, and hex characters back to bytes. Each test walks a table of cases, and
 * a failed digit or parsing case prints its input. The parsing tests pass their text as a byte
 * view over the table's own strings.
 */
#include "cdrivers/common/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

TEST(Hex2AsciiTest, DigitsAndLettersAndBeyond) {
  struct Case { int value; char expected; };
  // Values from ten up count on from 'A', so 16 gives 'G': it is neither masked nor refused.
  const Case cases[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, 'G'}};
  for (const auto& c : cases) EXPECT_EQ(Hex2Ascii(c.value), c.expected) << c.value;
}

TEST(HexDumpTextTest, BytesThenAtSignThenStamp) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    int milliseconds;
    int debugValue;
    bool withDebugVal;
    std::string expected;
  };
  // In the last row the text after the at sign would be "999, 123456"; its first eight characters
  // are "999, 123".
  const Case cases[] = {
      {{0x41, 0x42, 0x0D}, 123, 0, false, "41 42 0D @123"},
      {{}, 7, 0, false, "@7"},
      {{0x00, 0xFF}, 999, 97, true, "00 FF @999, 97"},
      // The stamp is cut to eight characters.
      {{0xA5}, 999, 123456, true, "A5 @999, 123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexDumpText(c.bytes, c.milliseconds, c.debugValue, c.withDebugVal), c.expected);
  }
}

// The span borrows the string's storage, so the string must outlive it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HexPairsToBytesTest, PairsHighNibbleFirstInEitherCase) {
  struct Case { std::string characters; std::string bytes; };
  const Case cases[] = {
      {"41420D", "AB\r"},
      {"abcd", "\xAB\xCD"},                // lower case reads as hex
      {"ABCD", "\xAB\xCD"},
      {"aBcD", "\xAB\xCD"},
      {"0aF", std::string("\x0A", 1)},     // odd last character dropped
      {"ff", "\xFF"},
      {"", ""},
      {"7", ""},
  };
  for (const auto& c : cases) {
    const auto bytes = HexPairsToBytes(Bytes(c.characters));
    ASSERT_TRUE(bytes.has_value()) << c.characters;
    EXPECT_EQ(AsText(*bytes), c.bytes) << c.characters;
  }
}

TEST(HexPairsToBytesTest, AnyCharacterThatIsNotAHexDigitGivesNothing) {
  // '/' and ':' stand just outside the digits and 'g' just past 'f'. The explicit lengths keep the
  // NUL bytes in the text.
  const std::vector<std::string> texts = {"::",    "/0",  "0g", "G0", "41 42", "4142zz", std::string("41\0", 4),
                                          // the odd last character is looked at too
                                          "ab!", "g",   std::string("AB\0", 3), "4142 "};
  for (const std::string& characters : texts) {
    EXPECT_FALSE(HexPairsToBytes(Bytes(characters)).has_value()) << characters;
  }
}

}  // namespace
