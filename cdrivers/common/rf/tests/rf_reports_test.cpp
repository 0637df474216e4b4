/*
 * Compares both report builders byte for byte with expected packets, covering the fixed bytes, the
 * length byte and the place of each field.
 */
#include "cdrivers/common/rf/rf_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdrivers/common/tests/packet_bytes.h"
#include "cdrivers/common/tests/unit_packets.h"

namespace {

// The report as the host reads it: interface letter, command, house, unit,
// level and the two bytes after it, between the fixed bytes.
std::string HostReport(char interfaceLetter, char command, char house, char unit, std::uint8_t level,
                       std::uint8_t byte12 = 0, std::uint8_t byte13 = 0) {
  // The expected text comes from the shared test packet helpers, not from BuildCodeReport, so a
  // misplaced byte shows up as a difference.
  return testsupport::EncodeCReport(
      WithInterface(WithParams(UnitFields(command, house, unit, 0x88, level), byte12, byte13), interfaceLetter, 'w'),
      "S\r");
}

TEST(CodeReportTest, FieldsInTheirPlacesBetweenFixedBytes) {
  struct Case {
    CodeReportFields fields;
    std::string expected;
  };
  // The last row gives all its variable fields different values, so swapping two of them fails;
  // the first row could not tell house from unit.
  const Case cases[] = {
      {{kRadioInterface, '2', '0', '0', 1, 0, 0}, HostReport('M', '2', '0', '0', 1)},
      {{kSecurityInterface, 0x84, 'A', '3', 1, 0, 0}, HostReport('S', 0x84, 'A', '3', 1)},
      {{kRadioInterface, '4', '7', 'F', 0x0C, 0x21, 0xFF}, HostReport('M', '4', '7', 'F', 0x0C, 0x21, 0xFF)},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(BuildCodeReport(c.fields)), c.expected);
}

TEST(RawReportTest, LeadThenBytesWithoutTerminator) {
  struct Case {
    std::uint8_t lead;
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  // The literals are split because a hex escape swallows every hex digit after it, as the "a"
  // after \x0B would be. The explicit lengths keep the zero lead byte, which would otherwise end
  // the string.
  const Case cases[] = {
      {0x30, {0x12, 0x34}, std::string("O\x0B" "a0RA\x88" "0\x30\x12\x34", 11)},
      {0, {}, std::string("O\x09" "a0RA\x88" "0\x00", 9)},
      {0x7F, std::vector<std::uint8_t>(16, 0xAA),
       std::string("O\x19" "a0RA\x88" "0\x7F", 9) + std::string(16, '\xAA')},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(BuildRawReport(c.lead, c.bytes)), c.expected);
}

}  // namespace
