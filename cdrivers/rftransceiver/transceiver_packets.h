// What the transceiver's packets carry for the host: lighting packets
// become X10-style code reports, security packets a security code.
#pragma once

#include <cstdint>

#include "cdrivers/common/rf/repeat_filter.h"
#include "cdrivers/common/rf/rf_reports.h"
#include "cdrivers/rftransceiver/packet_reader.h"

// The transceiver's answers to commands: its status or the start of its
// receiver, and the receiver's or transmitter's own messages.
inline constexpr std::uint8_t kInterfaceAnswer = 0x01;
inline constexpr std::uint8_t kReceiverAnswer = 0x02;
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
// Lighting type 2 (remotes with a 26-bit id and units 1 to 16): subtype at
// position 1, sequence at 2, id at 3 to 6 (most significant first), unit at
// 7, command at 8 (0 off, 1 on, 2 set level, 3 group off, 4 group on, 5 set
// group level), level 0 to 15 at 9, signal at 10. The host knows sixteen
// houses, not ids: the house is the low four bits of the id.
// Byte 12 of the report is the subtype and byte 13 the id's last byte, so
// the host can tell remotes of one house apart.
LightingReport DecodeLighting2(const TransceiverPacket& packet);

// A security packet's code: house and unit the hex digits of the first
// identifier byte (position 3), command the status byte (position 6).
RfKey DecodeSecurity1(const TransceiverPacket& packet);
