#include "cdrivers/common/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

TEST(Hex2AsciiTest, DigitsAndLettersAndBeyond) {
  struct Case { int value; char expected; };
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

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HexPairsToBytesTest, PairsHighNibbleFirst) {
  struct Case { std::string characters; std::string bytes; };
  const Case cases[] = {
      {"41420D", "AB\r"},
      {"0aF", std::string("\x2A", 1)},   // odd last character dropped; "a" is above "9": 97 - 55
      {"ff", std::string("\x1F", 1)},     // (47 * 16 + 47), low eight bits
      {"", ""},
      {"7", ""},
      {"::", std::string("\x33", 1)},    // ":" is above "9": 58 - 55
      {"/0", std::string("\xF0", 1)},    // "/" is not: its low four bits
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(HexPairsToBytes(Bytes(c.characters))), c.bytes) << c.characters;
}

}  // namespace
