// The codes carried by the receiver's frames, as the keys and reports the
// host gets: X10 radio codes, security sensors, RFXcom sensor readings and
// KaKu remotes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "cdrivers/common/rf/repeat_filter.h"
#include "cdrivers/rfreceiver/bit_framer.h"

// The X10 code of address byte `a` and command byte `c`. Dim and bright
// take `lastUnit`, the unit of the code before them. Nothing when the frame
// sets address and command bits that no remote sets together.
// Address 0xEE carries a raw code: command "t", the command byte as house,
// unit "0".
std::optional<RfKey> DecodeX10Frame(std::uint8_t a, std::uint8_t c, std::uint8_t lastUnit);

// A security sensor: house and unit are the hex digits of its address byte
// `a`, the command is its status byte `c`.
RfKey DecodeSecurityFrame(std::uint8_t a, std::uint8_t c);

// An RFXcom sensor: its key (house and unit the hex digits of b0, command
// "A") and its 11-bit value (b2 and the top three bits of b3).
struct SensorReading {
  RfKey key;
  std::uint16_t value = 0;
};
SensorReading DecodeSensorFrame(const RadioFrame& frame);

inline constexpr std::size_t kSensorReportSize = 17;
using SensorReport = std::array<std::uint8_t, kSensorReportSize>;
// "M", 17, "a", "0", "R", "A", 0x88, "0", "A", house, unit, "0", "0", then
// the value as three hex digits, then a carriage return.
SensorReport BuildSensorReport(const SensorReading& reading);

// A KaKu remote: ON ("2") when frame byte 3 has 0x10, else OFF ("3"); house
// "1"; the unit from the low nibble of byte 3.
RfKey DecodeKaKuFrame(const RadioFrame& frame);
