/*
 * Checks the extended code's bit stream in both directions: PlinkExtendedCode against fixed bytes,
 * then DecodePlinkExtended on what the encoder produced, then on streams with one byte replaced.
 * The reports split the eight stream bytes differently when sent (seven and one) and when received
 * (six and two), so StreamOf joins the sent form and Received cuts it again for the decoder.
 */
#include "cdrivers/linkusb/plink_reports.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The received halves of an extended code whose bit stream is `stream`:
// six bytes in the first half, two in the second.
struct Halves {
  PlinkReport first;
  PlinkReport second;
};
// Stream bytes start at index 2 here, after the header and a signal byte, but at index 1 in a sent
// report. The signal value plays no part in these tests.
Halves Received(const std::array<std::uint8_t, 8>& stream) {
  Halves h{{0x40, 0x33}, {0x40, 0x33}};
  for (int i = 0; i < 6; ++i) h.first[2 + i] = stream[i];
  h.second[2] = stream[6];
  h.second[3] = stream[7];
  return h;
}

std::array<std::uint8_t, 8> StreamOf(const PlinkExtendedReports& sent) {
  std::array<std::uint8_t, 8> stream{};
  for (int i = 0; i < 7; ++i) stream[i] = sent.first[1 + i];
  stream[7] = sent.second[1];
  return stream;
}

TEST(PlinkReportsTest, ExtendedCodeBitStream) {
  struct Case {
    const char* name;
    int house, unit;
    std::uint8_t data, command;
    std::array<std::uint8_t, 8> stream;
  };
  // Start code 1110, house, 01 10 10 10 10, unit, data and command as
  // Manchester nibbles, 00.
  const Case cases[] = {
      {"A1 data 0x22 command 0x31", 0, 0, 0x22, 0x31, {0xE6, 0x96, 0xA9, 0xA5, 0x65, 0x65, 0x69, 0x58}},
      {"P16 data 0xFF command 0x00", 15, 15, 0xFF, 0x00, {0xEA, 0x56, 0xAA, 0x96, 0xAA, 0xA9, 0x55, 0x54}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlinkExtendedReports sent = PlinkExtendedCode(c.house, c.unit, c.data, c.command);
    EXPECT_EQ(sent.first[0], 0x10);
    EXPECT_EQ(sent.second[0], 0x10);
    EXPECT_EQ(StreamOf(sent), c.stream);
    // The second report carries one stream byte, so the rest of it must stay zero.
    for (int i = 2; i < 8; ++i) EXPECT_EQ(sent.second[i], 0) << i;
  }
}

TEST(PlinkReportsTest, ExtendedCodesHeardComeBackAsSent) {
  const std::string digits = "0123456789ABCDEF";
  for (int house = 0; house < 16; ++house) {
    for (int unit = 0; unit < 16; unit += 5) {
      // Data differs for every house and unit tried, and command is its complement: house 3, unit
      // 5 gives 0x35 and 0xCA. Mixed-up fields would therefore show.
      const auto data = static_cast<std::uint8_t>(house * 16 + unit);
      const auto command = static_cast<std::uint8_t>(~data);
      const Halves heard = Received(StreamOf(PlinkExtendedCode(house, unit, data, command)));
      const ExtendedCode code = DecodePlinkExtended(heard.first, heard.second);
      ASSERT_EQ(code.outcome, ExtendedDecode::kDecoded) << house << " " << unit;
      EXPECT_EQ(code.house, digits[house]);
      EXPECT_EQ(code.unit, digits[unit]);
      EXPECT_EQ(code.data, data);
      EXPECT_EQ(code.command, command);
    }
  }
}

TEST(PlinkReportsTest, DamagedExtendedCodesAreRefused) {
  const std::array<std::uint8_t, 8> good = {0xE6, 0x96, 0xA9, 0xA5, 0x65, 0x65, 0x69, 0x58};
  struct Case {
    const char* name;
    int byte;
    std::uint8_t value;
    ExtendedDecode outcome;
  };
  // The last case writes back the value already there: its closing 00 is an equal pair too, yet
  // must be accepted.
  const Case cases[] = {
      {"no start code", 0, 0xC6, ExtendedDecode::kNoStartCode},
      // 0x65 → 0x67: the data's last pair reads 11.
      {"equal bits in the data", 4, 0x67, ExtendedDecode::kManchesterError},
      // The function pairs 10 10 10 10 become 01 10 10 10 (function 0011).
      {"not an extended-code function", 1, 0x95, ExtendedDecode::kPatternMissing},
      // The sender's two closing 0 bits: the last pair carries nothing
      // reported.
      {"equal bits in the last pair", 7, 0x58, ExtendedDecode::kDecoded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = good;
    stream[c.byte] = c.value;
    const Halves heard = Received(stream);
    EXPECT_EQ(DecodePlinkExtended(heard.first, heard.second).outcome, c.outcome);
  }
}

}  // namespace
