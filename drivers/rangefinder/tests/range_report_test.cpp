// The analog report of unit A1: its bytes on the wire.
#include "drivers/rangefinder/range_report.h"

#include <gtest/gtest.h>

#include <string>

namespace rangefinder {
namespace {

using namespace std::string_literals;

struct DigitsCase {
  int value;
  const char* digits;
};

class FourHexDigitsTest : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(FourHexDigitsTest, UpperCaseAndPadded) { EXPECT_EQ(FourHexDigits(GetParam().value), GetParam().digits); }

INSTANTIATE_TEST_SUITE_P(Values, FourHexDigitsTest,
                         ::testing::Values(DigitsCase{0, "0000"}, DigitsCase{45, "002D"}, DigitsCase{123, "007B"},
                                           DigitsCase{999, "03E7"}, DigitsCase{0xABCD, "ABCD"},
                                           DigitsCase{0x10000, "FFFF"}, DigitsCase{-1, "0000"}),
                         [](const auto& info) {
                           return std::string(info.param.digits) + "_" + std::to_string(info.index);
                         });

TEST(RangeReport, IsTheSeventeenByteAnalogPacketOfA1) {
  cQuillardCommand report = RangeReport(123);
  // "M", length 17, version "a", transaction 1, interface "L", class "X",
  // flags 0, code "0", command "A", house A, unit 1, level 0, the digits, CR.
  EXPECT_EQ(report.GetRawCommand(),
            "M\x11"
            "a\x01"
            "LX\x00"
            "0A00\x00"
            "007B\r"s);
}

}  // namespace
}  // namespace rangefinder
