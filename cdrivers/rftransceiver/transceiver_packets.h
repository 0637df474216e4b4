// What the transceiver's packets carry for the host: lighting packets
// become X10-style code reports, security packets a security code.
#pragma once

#include <cstdint>

#include "cdrivers/common/rf/repeat_filter.h"
#include "cdrivers/common/rf/rf_reports.h"
#include "cdrivers/rftransceiver/packet_reader.h"

inline constexpr std::uint8_t kLighting1Packet = 0x10;
inline constexpr std::uint8_t kLighting2Packet = 0x11;
inline constexpr std::uint8_t kSecurity1Packet = 0x20;
inline constexpr std::uint8_t kTemperature1Packet = 0x50;
inline constexpr std::uint8_t kTemperature3Packet = 0x52;
inline constexpr std::uint8_t kRainPacket = 0x55;

struct LightingReport {
  enum class Fault { kNone, kCommand, kAddress };
  Fault fault = Fault::kNone;
  CodeReport report{};
};

// Lighting type 1: command at position 5, house letter "A" to "P" at 3,
// unit 1 to 16 at 4; byte 12 of the report is position 1 and byte 13
// position 7.
LightingReport DecodeLighting1(const TransceiverPacket& packet);
// Lighting type 2: command at position 9, house 0 to 15 at 7, unit 1 to 16
// at 8, level at 10; byte 12 of the report is position 2 and byte 13
// position 7.
LightingReport DecodeLighting2(const TransceiverPacket& packet);

// A security packet's code: house and unit the hex digits of the first
// identifier byte (position 3), command the status byte (position 6).
RfKey DecodeSecurity1(const TransceiverPacket& packet);
