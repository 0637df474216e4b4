// The packets the radio drivers send to the host: the 16-byte code report of
// an X10-style code and the raw "O" report that carries a frame as it came.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kCodeReportSize = 16;
using CodeReport = std::array<std::uint8_t, kCodeReportSize>;

// Interface letters of a code report: X10 radio codes and remotes, and
// security sensors.
inline constexpr std::uint8_t kRadioInterface = 'M';
inline constexpr std::uint8_t kSecurityInterface = 'S';

struct CodeReportFields {
  std::uint8_t interfaceLetter = kRadioInterface;
  std::uint8_t command = 0;
  std::uint8_t house = 0;
  std::uint8_t unit = 0;
  std::uint8_t level = 1;
  std::uint8_t param1 = 0;
  std::uint8_t param2 = 0;
};

// "X", 16, "a", "0", interface, "w", 0x88, "0", command, house, unit, level,
// param1, param2, "S", carriage return.
CodeReport BuildCodeReport(const CodeReportFields& fields);

// "O", n + 9, "a", "0", "R", "A", 0x88, "0", lead, then the n bytes; no
// carriage return, no padding. The lead is the bit count of a receiver frame
// or the length byte of a transceiver packet.
std::vector<std::uint8_t> BuildRawReport(std::uint8_t lead, std::span<const std::uint8_t> bytes);
