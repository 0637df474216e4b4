/*
 * Checks the X10 code tables and the address and command conversions built on them against
 * hand-written values. The forward tables are compared house by house, the reverse tables as whole
 * strings, and a loop over all 256 addresses ties the two directions together. Refused input must
 * give its status and leave the outputs as they were.
 */
#include "cdrivers/common/x10/x10_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using x10::HostAddress;

// The published house and unit code table, written out by letter, so that a
// slip in the code row shows up against an independent spelling of it.
TEST(X10CodesTest, PowerlineAndRadioRowsByHouseLetter) {
  struct Row { char letter; std::uint8_t powerline; std::uint8_t radio; };
  const Row rows[] = {{'A', 0x6, 0x6}, {'B', 0xE, 0x7}, {'C', 0x2, 0x4}, {'D', 0xA, 0x5},
                      {'E', 0x1, 0x8}, {'F', 0x9, 0x9}, {'G', 0x5, 0xA}, {'H', 0xD, 0xB},
                      {'I', 0x7, 0xE}, {'J', 0xF, 0xF}, {'K', 0x3, 0xC}, {'L', 0xB, 0xD},
                      {'M', 0x0, 0x0}, {'N', 0x8, 0x1}, {'O', 0x4, 0x2}, {'P', 0xC, 0x3}};
  for (const Row& row : rows) {
    const int index = row.letter - 'A';
    // The same code is kept in two positions: house A, code 0x6, is 0x60 in the house table and
    // 0x6 in the unit table. The radio rows follow the same pattern.
    EXPECT_EQ(x10::hc[index], row.powerline << 4) << row.letter;
    EXPECT_EQ(x10::units[index], row.powerline) << row.letter;
    EXPECT_EQ(x10::RFHC[index], row.radio << 4) << row.letter;
    EXPECT_EQ(x10::HC[index], row.radio) << row.letter;
    EXPECT_EQ(x10::house2code[index], row.radio) << row.letter;
  }
}

TEST(X10CodesTest, ReverseTablesAsPublished) {
  // The position is the powerline code and the character is the host digit: entry 6 is "0", house
  // A, and entry 14 is "1", house B.
  EXPECT_EQ(std::string(x10::rev.begin(), x10::rev.end()), "C42AE608D53BF719");
  EXPECT_EQ(std::string(x10::code2house.begin(), x10::code2house.end()), "CDEF23014567AB89");
  EXPECT_EQ(std::string(x10::code2unit.begin(), x10::code2unit.end()), "0123456789ABCDEF");
  EXPECT_EQ(std::string(x10::revCmd.begin(), x10::revCmd.end()), "0123456789ABCDEF");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(x10::commands[i], i);
}

TEST(X10CodesTest, PresetLevelsFollowThePublishedHouseOrder) {
  // Levels 0 to 15 are sent as the codes of houses M N O P C D A B E F G H K L I J.
  const std::string houses = "MNOPCDABEFGHKLIJ";
  for (int level = 0; level < 16; ++level) {
    // Level 2 belongs to house O, whose code is 0x4, so level2code[2] is 4 and code2level[4] is 2.
    const std::uint8_t code = x10::kPowerlineCode[houses[level] - 'A'];
    EXPECT_EQ(x10::level2code[level], code) << level;
    EXPECT_EQ(x10::code2level[code], level) << level;
  }
}

TEST(X10CodesTest, RadioUnitBits) {
  // The low three bits of the unit index map to 0x10, 0x08 and 0x40, so index 7 has all of them,
  // 0x58. Indexes 8 to 15 repeat the row and are told apart by 0x80 in the other table.
  const std::uint8_t lo[] = {0, 0x10, 0x08, 0x18, 0x40, 0x50, 0x48, 0x58};
  for (int u = 0; u < 16; ++u) {
    EXPECT_EQ(x10::LOunits[u], lo[u % 8]) << u;
    EXPECT_EQ(x10::HIunits[u], u < 8 ? 0 : 0x80) << u;
  }
}

TEST(X10CodesTest, HostDigitValue) {
  struct Case { char digit; int value; };
  // The strays include the direct neighbours of both digit ranges: "/" and ":" around "0" to "9",
  // "@" and "G" around "A" to "F". "\xFF" is negative where char is signed.
  const Case cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'G', -1}, {'a', -1},
                        {'g', -1}, {':', -1}, {'/', -1}, {'@', -1}, {'\0', -1}, {'\xFF', -1}};
  for (const Case& c : cases) EXPECT_EQ(x10::HostDigitValue(c.digit), c.value) << int(c.digit);
}

TEST(X10CodesTest, TranslateAddressForms) {
  // The code fields default to 0, so a refused row needs only its status.
  struct Case {
    char house, unit;
    int status;
    std::uint8_t plHouse = 0, plUnit = 0, rfHouse = 0, rfUnit = 0, radioHouse = 0;
  };
  const Case cases[] = {
      {'0', '0', 0, 0x60, 0x6, 0x60, 0, 0x6},   // A1
      {'F', 'F', 0, 0xC0, 0xC, 0x30, 15, 0x3},  // P16
      {'1', '2', 0, 0xE0, 0x2, 0x70, 2, 0x7},   // B3
      {'G', '1', 4}, {'0', 'g', 4}, {'0', '\0', 4}, {'\xFF', '0', 4},
  };
  for (const Case& c : cases) {
    const std::uint16_t address = HostAddress(c.house, c.unit);
    // No valid row yields 0xAA, so it shows whether a refused call wrote anything. The rows with a
    // good house and a bad unit catch a house stored too early.
    std::uint8_t h = 0xAA, u = 0xAA;
    ASSERT_EQ(x10::TranslateAddress(address, h, u), c.status) << c.house << c.unit;
    if (c.status != 0) {
      EXPECT_EQ(h, 0xAA);  // nothing written on a refusal
      EXPECT_EQ(x10::TranslateRFAddress(address, h, u), c.status);
      EXPECT_EQ(x10::TranslateRadioAddress(address, h, u), c.status);
      EXPECT_EQ(u, 0xAA);
      continue;
    }
    EXPECT_EQ(h, c.plHouse);
    EXPECT_EQ(u, c.plUnit);
    ASSERT_EQ(x10::TranslateRFAddress(address, h, u), 0);
    EXPECT_EQ(h, c.rfHouse);
    EXPECT_EQ(u, c.rfUnit);
    ASSERT_EQ(x10::TranslateRadioAddress(address, h, u), 0);
    EXPECT_EQ(h, c.radioHouse);
    EXPECT_EQ(u, c.rfUnit);
  }
}

TEST(X10CodesTest, TranslateCommand) {
  struct Case { char function; int status; std::uint8_t code; };
  const Case cases[] = {{'0', 0, 0}, {'2', 0, 2}, {'A', 0, 10}, {'F', 0, 15},
                        {':', 3, 0}, {'G', 3, 0}, {'a', 3, 0}};
  for (const Case& c : cases) {
    // Codes end at 15, so 0xEE can only mean that nothing was written.
    std::uint8_t code = 0xEE;
    EXPECT_EQ(x10::TranslateCommand(c.function, code), c.status) << c.function;
    EXPECT_EQ(code, c.status == 0 ? c.code : 0xEE) << c.function;
  }
}

TEST(X10CodesTest, ReverseAddressAndCommand) {
  EXPECT_EQ(x10::ReverseAddress(0x66), HostAddress('0', '0'));
  EXPECT_EQ(x10::ReverseAddress(0xCC), HostAddress('F', 'F'));
  EXPECT_EQ(x10::ReverseAddress(0x60), HostAddress('0', 'C'));  // unit code 0 reads as "C"
  // The high nibble, a house code in this byte, has no effect on the result: 0x62 gives "2".
  EXPECT_EQ(x10::ReverseCommand(0x62), '2');
  EXPECT_EQ(x10::ReverseCommand(0x6B), 'B');
  // Every address goes there and back.
  for (char house : std::string("0123456789ABCDEF")) {
    for (char unit : std::string("0123456789ABCDEF")) {
      std::uint8_t h = 0, u = 0;
      ASSERT_EQ(x10::TranslateAddress(HostAddress(house, unit), h, u), 0);
      // The house code fills the high nibble and the unit code the low one, so they join without
      // overlap: B3 is 0xE0 and 0x02, together 0xE2.
      EXPECT_EQ(x10::ReverseAddress(static_cast<std::uint8_t>(h | u)), HostAddress(house, unit));
    }
  }
}

}  // namespace
