/*
 * Turns a filtered range into the host's packet by formatting it as four digits and giving each
 * analog field one of them.
 */
#include "drivers/rangefinder/range_report.h"

#include <algorithm>

namespace rangefinder {

std::string FourHexDigits(int value) {
  static const char kDigits[] = "0123456789ABCDEF";
  const int held = std::clamp(value, 0, 0xFFFF);
  std::string digits(4, '0');
  // Fills from the right, lowest four bits first: 123 is 0x7B, so "B" lands in digits[3], "7" in
  // digits[2].
  for (int i = 0; i < 4; ++i) digits[3 - i] = kDigits[(held >> (4 * i)) & 0xF];
  return digits;
}

cQuillardCommand RangeReport(int range) {
  const std::string digits = FourHexDigits(range);
  cQuillardCommand report;
  report.Header = "M";
  report.SetHouseCode("A");
  report.SetUnitCode(1);
  report.Command = "A";
  report.TransactionID = 1;
  report.analog0 = digits.substr(0, 1);
  report.analog1 = digits.substr(1, 1);
  report.analog2 = digits.substr(2, 1);
  report.analog3 = digits.substr(3, 1);
  return report;
}

}  // namespace rangefinder
