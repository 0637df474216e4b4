// The 16-byte reports the X10 drivers write to the host.
#pragma once

#include <array>
#include <cstdint>

struct X10ReportFields {
  char header = 'X';         // "X" X10 report, "N" camera-mount report
  std::uint8_t transaction = '0';
  char interfaceType = 'L';  // "L" powerline, "M" X10 radio, "S" security, "N" camera mount
  char unitClass = 'x';      // "x" X10, "w" wireless, "c" camera mount
  std::uint8_t flags = 0x80;
  std::uint8_t function = 0;
  std::uint8_t house = 0;
  std::uint8_t unit = 0;
  std::uint8_t level = 0;
  std::uint8_t param1 = 0;
  std::uint8_t param2 = 0;
  char trailer1 = '1';  // "1" "s" powerline, "S" "s" radio
  char trailer2 = 's';
};

inline constexpr std::uint8_t kReportFlagAlways = 0x80;
inline constexpr std::uint8_t kReportFlagRadio = 0x08;
inline constexpr std::uint8_t kReportFlagShared = 0x02;

// header, 16, "a", transaction, interface, class, flags, "0", function, house,
// unit, level, parameter 1, parameter 2, trailer.
std::array<std::uint8_t, 16> BuildX10Report(const X10ReportFields& fields);
