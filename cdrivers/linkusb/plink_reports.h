// The 8-byte reports of the PowerLinc USB interface, both ways, and the
// X10 extended-code bit stream it sends and receives.
#pragma once

#include <cstdint>
#include <optional>

#include "cdrivers/linkusb/plink_port.h"

// First bytes of the interface's reports.
inline constexpr std::uint8_t kPlinkX10Receive = 0x01;
inline constexpr std::uint8_t kPlinkExtendedHalf = 0x40;
inline constexpr std::uint8_t kPlinkExtendedEnd = 0x41;
inline constexpr std::uint8_t kPlinkStatus = 0x80;
inline constexpr std::size_t kPlinkReportSize = 8;

// Asks for the interface's status (open, start, ping).
PlinkReport PlinkStatusRequest();
PlinkReport PlinkReceiveThreshold();
PlinkReport PlinkStartCommand();
// House and unit letters "A" to "P".
PlinkReport PlinkAddress(char houseLetter, char unitLetter);
// House letter, function letter and the host's level byte.
PlinkReport PlinkCommand(char houseLetter, char functionLetter, std::uint8_t level);

struct PlinkExtendedReports {
  PlinkReport first;
  PlinkReport second;
};
// An extended code for house and unit values 0 to 15: the X10 start code,
// house, the extended-code function, unit, data and command in Manchester
// form, 64 bits in all; the first 56 go in the first report, the last 8 in
// the second.
PlinkExtendedReports PlinkExtendedCode(int house, int unit, std::uint8_t data, std::uint8_t command);

enum class ExtendedDecode { kDecoded, kNoStartCode, kManchesterError, kPatternMissing };

struct ExtendedCode {
  ExtendedDecode outcome = ExtendedDecode::kDecoded;
  char house = 0;  // host digit
  char unit = 0;   // host digit
  std::uint8_t data = 0;
  std::uint8_t command = 0;
};

// The extended code received in two halves (the 0x40 reports): bytes 2 to
// 7 of the first and 2 and 3 of the second hold the bit stream.
ExtendedCode DecodePlinkExtended(const PlinkReport& first, const PlinkReport& second);
