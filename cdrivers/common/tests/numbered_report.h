// A small USB report that carries a number, so that a test can tell the
// reports apart and check their order: 0x5D, then the number's high and
// low byte.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> NumberedReport(int n) {
  return {0x5D, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

// The number a report made by NumberedReport carries.
inline int ReportNumber(const std::uint8_t* report) { return report[1] << 8 | report[2]; }
