// The display packet on its own: digits, decimal points, annunciators,
// modes and the check byte, with packets built by the tests' own encoder.
#include "drivers/meterline/display_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "drivers/meterline/tests/meter_packets.h"

namespace meterline {
namespace {

using metertest::Packet;
using metertest::PacketOfBytes;

// Each character goes through the tests' own segment table and back, in all four digit positions
// at once, so a wrong place or a wrong pattern both show. The blank counts as a character too:
// four dark digits read as four spaces, not as empty text.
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
  // Bytes stand here left to right, the reverse of their order in the packet. Bit 0x08 is the
  // decimal point and the rest are segments: 0xBD is 0x08 plus 0xB5 (a, b, d, e, g), a "2" with a
  // point before it. The same bit in the leftmost digit means MAX, so 0xFF reads ".8" in the
  // second place but a plain "8" in the first. A pattern without a character becomes "?", and the
  // digits around it are still read.
  const Row rows[] = {
      {"point bit on the third digit", {0xD7, 0x50, 0xBD, 0xF1}, "01.23"},
      {"the narrow L of the two left segments", {0x06, 0x06, 0xD7, 0x86}, "LL0L"},
      {"segment a alone is no character", {0x01, 0xD7, 0xD7, 0xD7}, "?000"},
      {"point bit alone: a point before a dark digit", {0x50, 0x08, 0x50, 0x50}, "1. 11"},
      {"every bit: a point before an 8", {0x50, 0xFF, 0x50, 0x50}, "1.811"},
      {"every bit of the leftmost digit: MAX and an 8, no point", {0xFF, 0x50, 0x50, 0x50}, "8111"},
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
  for (const char* shown : {"1.234", "12.34", "123.4", "1.2.3.4", "0.000"}) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(ValueText(Packet(0, shown)), shown);
  }
}

TEST(DisplayPacketAnnunciators, SignMultiplierAndMaxReadAsTheDisplayShowsThem) {
  struct Row {
    const char* name;
    unsigned char mode;
    const char* shown;
    const char* lit;
    const char* value;
    const char* unit;
  };
  const Row rows[] = {
      {"plain volts", 0, "1.234", "V", "1.234", "DC V"},
      {"minus sign", 0, "1.234", "- V", "-1.234", "DC V"},
      {"minus sign on an overload", 0, " 0.L ", "-", "- 0.L ", "DC V"},
      {"MAX is no point", 0, "5.678", "MAX V", "5.678", "DC V"},
      {"MAX and minus together", 1, "12.34", "MAX - V", "-12.34", "AC V"},
      {"millivolts", 0, "49.00", "m V", "49.00", "DC mV"},
      {"AC millivolts", 1, "123.4", "m V", "123.4", "AC mV"},
      {"kilo-ohms", 8, "4.700", "k Ohm", "4.700", "kOHM"},
      {"mega-ohms", 8, "1.000", "M Ohm", "1.000", "MOHM"},
      {"ohms", 8, "470.0", "Ohm", "470.0", "OHM"},
      {"nanofarads", 9, "10.00", "n F", "10.00", "CAP nF"},
      {"microfarads", 9, "4.700", "u F", "4.700", "CAP uF"},
      {"kilohertz", 10, "1.000", "k Hz", "1.000", "kHZ"},
      {"net kilohertz", 11, "50.00", "k Hz", "50.00", "NET kHZ"},
      {"milliamps in the 10 A mode", 4, "250.0", "m A", "250.0", "DC mA"},
      {"pulse width in milliseconds", 16, "2.500", "m s", "2.500", "WIDTH ms"},
      {"a multiplier without a quantity", 22, "1.000", "k", "1.000", "LOGIC k"},
      {"micro-amp mode names its multiplier", 2, "12.34", "u A", "12.34", "DC uA"},
      {"milli-amp mode names its multiplier", 3, "12.34", "m A", "12.34", "DC mA"},
      {"AC micro-amp mode", 5, "12.34", "u A", "12.34", "AC uA"},
      {"AC milli-amp mode", 6, "-1.23", "m A", "-1.23", "AC mA"},
      {"mode past the table", 26, "1.000", "k", "1.000", "???"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string packet = Packet(row.mode, row.shown, metertest::Lit(row.lit));
    EXPECT_EQ(ValueText(packet), row.value);
    EXPECT_EQ(UnitText(packet), row.unit);
  }
}

TEST(DisplayPacketAnnunciators, TheMetersOwnPacketsAreBuiltByTheEncoder) {
  // The encoder is checked against packets as the meter sends them, so that
  // every other fixture it builds is one too.
  auto volts_with_mark = metertest::Lit("V");
  // Set in the eighth byte beside the minus sign's bit 0x08. It still enters the sum, so the check
  // byte must account for it.
  volts_with_mark.eighth |= 0x01;  // a mark the value does not depend on
  struct Row {
    const char* name;
    std::string built;
    std::string sent;
    const char* value;
  };
  // The sent bytes hold the digits from right to left: in "1.234", 0x72 is the 4 and 0x50 the 1.
  // The explicit length 9 is needed because the literals contain zero bytes, which would otherwise
  // end the string early. The last two packets light no V and still read "DC V": the unit name
  // comes from the mode byte, not from the quantity annunciator.
  const Row rows[] = {
      {"0.049 V", Packet(0, "0.049", volts_with_mark), std::string("\x00\x02\x00\xf3\x72\xdf\xd7\x01\x57", 9), "0.049"},
      {"1.234 V", Packet(0, "1.234"), std::string("\x00\x00\x00\x72\xf1\xbd\x50\x00\xa9", 9), "1.234"},
      {"5.678 V with MAX", Packet(0, "5.678", metertest::Lit("MAX")),
       std::string("\x00\x00\x00\xf7\x51\xef\xeb\x00\x5b", 9), "5.678"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.built, row.sent);
    EXPECT_TRUE(LooksLikeMeterPacket(row.sent));
    EXPECT_EQ(ValueText(row.sent), row.value);
    EXPECT_EQ(UnitText(row.sent), "DC V");
  }
}

TEST(DisplayPacketModes, EveryModeHasItsUnitText) {
  // The position in this array is the mode byte, so the order matters, and the loop's bound of 26
  // must match the number of entries.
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
  // 26 is the first value past the table; 128 and 255 have the top bit set and would be negative
  // as a signed char, which a plain upper-bound check would let through.
  for (int mode : {26, 27, 128, 255}) {
    SCOPED_TRACE(mode);
    EXPECT_FALSE(IsKnownMode(static_cast<unsigned char>(mode)));
    EXPECT_EQ(ModeText(static_cast<unsigned char>(mode)), "???");
  }
}

// No annunciator is lit in this packet, yet it must be accepted: a lit quantity is not a condition
// for a valid packet.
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
  // Turns off segment g of the "3" (0xF1 becomes 0xD1) and leaves the check byte as it was, so the
  // sum is 32 too small.
  flipped[4] = static_cast<char>(flipped[4] ^ 0x20);
  // 0.049 V as the meter sends it: the window that starts at its eighth
  // byte checks and names a mode (AC V), but lights kilo, mega and milli.
  const std::string steady = std::string("\x00\x02\x00\xf3\x72\xdf\xd7\x01\x57", 9);
  // Takes the last two bytes of one packet and the first seven of the next: 01 57 00 02 00 f3 72
  // df d7. Its second byte, 0x57, lights M and m together.
  const std::string across = (steady + steady).substr(7, kDisplayPacketBytes);
  // Makes sure that the row below is refused for its annunciators and not for its sum: the first
  // eight bytes plus 57 give 727 = 2 x 256 + 215, and 215 is the 0xD7 in the last place.
  ASSERT_EQ(static_cast<unsigned char>(across[8]), CheckByteFor(across));
  // The encoder gives the rows with clashing annunciators a correct check byte, so only the clash
  // can refuse them: at most one multiplier and one quantity may be lit, while sign and MAX are
  // free. In the off-by-one row the cast to unsigned char matters. The check byte there is 0xB1,
  // negative where char is signed, and the encoder takes a negative check as a request to compute
  // the right one.
  const Row rows[] = {
      {"as the meter sends it", good, true},
      {"one multiplier, one quantity, sign and MAX", Packet(8, "1.234", metertest::Lit("MAX - k Ohm")), true},
      {"a window across two packets of a steady display", across, false},
      {"every annunciator lit", Packet(25, "----", {0xFF, 0xFF, 0xFF}), false},
      {"kilo and mega", Packet(8, "1.234", metertest::Lit("k M Ohm")), false},
      {"milli and micro", Packet(0, "1.234", metertest::Lit("m u V")), false},
      {"micro and nano", Packet(9, "1.234", metertest::Lit("u n F")), false},
      {"volt and amp", Packet(0, "1.234", metertest::Lit("V A")), false},
      {"hertz and duty", Packet(13, "50.00", metertest::Lit("Hz duty")), false},
      {"dBm and seconds", Packet(23, "1.234", metertest::Lit("dBm s")), false},
      {"ohm and hFE", Packet(21, "1.234", metertest::Lit("Ohm hFE")), false},
      {"farad and volt", Packet(9, "1.234", metertest::Lit("F V")), false},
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
