// The display packet on its own: digits, decimal points, modes and the
// check byte, with packets built by the tests' own encoder.
#include "drivers/meterline/display_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/meterline/tests/meter_packets.h"

namespace meterline {
namespace {

using metertest::Packet;
using metertest::PacketOfBytes;

TEST(DisplayPacketDigits, EveryCharacterTheDisplayShowsReadsBack) {
  for (char shown : std::string("0123456789FPECLHhrtn- ")) {
    SCOPED_TRACE(std::string("shown '") + shown + "'");
    const std::string four(4, shown);
    EXPECT_EQ(ValueText(Packet(0, four)), four);
  }
}

TEST(DisplayPacketDigits, RawDigitBytes) {
  struct Row {
    const char* name;
    unsigned char left_to_right[4];
    const char* text;
  };
  const Row rows[] = {
      {"point bit on the third digit", {0xD7, 0x50, 0xBD, 0xF1}, "01.23"},
      {"the narrow L of the two left segments", {0x06, 0x06, 0xD7, 0x86}, "LL0L"},
      {"segment a alone is no character", {0x01, 0xD7, 0xD7, 0xD7}, "?000"},
      {"point bit alone: a point before a dark digit", {0x50, 0x08, 0x50, 0x50}, "1. 11"},
      {"every bit: a point before an 8", {0xFF, 0x50, 0x50, 0x50}, ".8111"},
      {"a pattern the table lacks keeps its point", {0x50, 0x50, 0x09, 0x50}, "11.?1"},
      {"dark display", {0x00, 0x00, 0x00, 0x00}, "    "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto& d = row.left_to_right;
    EXPECT_EQ(ValueText(PacketOfBytes(0, {d[0], d[1], d[2], d[3]})), row.text);
  }
}

TEST(DisplayPacketDigits, DecimalPointsStandBeforeTheirDigit) {
  for (const char* shown : {"1.234", "12.34", "123.4", ".1234", "1.2.3.4", "0.000"}) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(ValueText(Packet(0, shown)), shown);
  }
}

TEST(DisplayPacketDigits, AnnunciatorBytesDoNotChangeTheValue) {
  const metertest::Annunciators busy{0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ValueText(Packet(3, "12.34", busy)), "12.34");
  EXPECT_EQ(ModeOf(Packet(3, "12.34", busy)), 3);
}

TEST(DisplayPacketModes, EveryModeHasItsUnitText) {
  const char* const texts[] = {"DC V",     "AC V",     "DC uA", "DC mA",     "DC A",      "AC uA",  "AC mA",
                               "AC A",     "OHM",      "CAP",   "HZ",        "NET HZ",    "AMP HZ", "DUTY",
                               "NET DUTY", "AMP DUTY", "WIDTH", "NET WIDTH", "AMP WIDTH", "DIODE",  "CONT",
                               "HFE",      "LOGIC",    "DBM",   "EF",        "TEMP"};
  for (int mode = 0; mode < 26; ++mode) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(IsKnownMode(static_cast<unsigned char>(mode)));
    EXPECT_EQ(ModeText(static_cast<unsigned char>(mode)), texts[mode]);
  }
}

TEST(DisplayPacketModes, ModesPastTheTableAreUnknown) {
  for (int mode : {26, 27, 128, 255}) {
    SCOPED_TRACE(mode);
    EXPECT_FALSE(IsKnownMode(static_cast<unsigned char>(mode)));
    EXPECT_EQ(ModeText(static_cast<unsigned char>(mode)), "???");
  }
}

TEST(DisplayPacketCheck, ReadingOfZeroInVoltsCarriesTheMetersCheckByte) {
  // 4 x 0xD7 + 57 = 917 = 3 x 256 + 149.
  const std::string packet("\x00\x00\x00\xD7\xD7\xD7\xD7\x00\x95", 9);
  EXPECT_EQ(CheckByteFor(packet), 0x95);
  EXPECT_TRUE(LooksLikeMeterPacket(packet));
}

TEST(DisplayPacketCheck, OnlyWindowsThatCheckAndNameAModeLookLikePackets) {
  struct Row {
    const char* name;
    std::string window;
    bool looks;
  };
  const std::string good = Packet(8, "1.234");
  std::string flipped = good;
  flipped[4] = static_cast<char>(flipped[4] ^ 0x20);
  const Row rows[] = {
      {"as the meter sends it", good, true},
      {"every annunciator lit", Packet(25, "----", {0xFF, 0xFF, 0xFF}), true},
      {"one digit bit flipped on the line", flipped, false},
      {"check byte off by one", Packet(8, "1.234", {}, static_cast<unsigned char>(good[8] + 1)), false},
      {"mode past the table, check byte right", Packet(26, "1.234"), false},
      {"eight bytes", good.substr(0, 8), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LooksLikeMeterPacket(row.window), row.looks);
  }
}

}  // namespace
}  // namespace meterline
