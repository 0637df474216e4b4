#include "cdrivers/common/rf/rf_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"

namespace {

TEST(CodeReportTest, FieldsInTheirPlacesBetweenFixedBytes) {
  struct Case {
    CodeReportFields fields;
    std::string expected;
  };
  const Case cases[] = {
      {{kRadioInterface, '2', '0', '0', 1, 0, 0}, std::string("X\x10" "a0Mw\x88" "0200\x01\x00\x00S\r", 16)},
      {{kSecurityInterface, 0x84, 'A', '3', 1, 0, 0}, std::string("X\x10" "a0Sw\x88" "0\x84" "A3\x01\x00\x00S\r", 16)},
      {{kRadioInterface, '4', '7', 'F', 0x0C, 0x21, 0xFF},
       std::string("X\x10" "a0Mw\x88" "047F\x0C\x21\xFFS\r", 16)},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(BuildCodeReport(c.fields)), c.expected);
}

TEST(RawReportTest, LeadThenBytesWithoutTerminator) {
  struct Case {
    std::uint8_t lead;
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  const Case cases[] = {
      {0x30, {0x12, 0x34}, std::string("O\x0B" "a0RA\x88" "0\x30\x12\x34", 11)},
      {0, {}, std::string("O\x09" "a0RA\x88" "0\x00", 9)},
      {0x7F, std::vector<std::uint8_t>(16, 0xAA),
       std::string("O\x19" "a0RA\x88" "0\x7F", 9) + std::string(16, '\xAA')},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(BuildRawReport(c.lead, c.bytes)), c.expected);
}

}  // namespace
