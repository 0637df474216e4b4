// The generic line driver's packets: the "D" data packet it sends with each
// frame, and the contents of the host's framing ("p") and simulated-input
// ("x") commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cdrivers/common/host_packet.h"

// "D", n + 10, "a", transaction id, "D", "s", 0x80, "0", "D", n, then the n
// frame bytes; no carriage return, no padding.
std::string BuildDataPacket(std::span<const std::uint8_t> frame, std::uint8_t transactionId);

// The framing asked for by a "p" command.
struct FramingRequest {
  bool terminatorMode = false;   // byte 9 is "1"
  std::uint8_t terminator = 0;   // byte 10
  std::int8_t maxLength = 0;     // byte 11; 0 = off
  std::uint8_t quietSeconds = 0; // byte 12; 0 = off
};
FramingRequest ParseFramingRequest(const HostPacket& packet);

// The raw bytes of an "X" command: byte 9 gives the count (all 8 bits),
// the bytes start at byte 10; never more than the packet holds.
std::span<const std::uint8_t> RawDataOf(const HostPacket& packet);
// The hex characters of an "x" command: count byte 9 AND 0x3F, from byte 10,
// never more than the packet holds.
std::span<const std::uint8_t> SimulatedInputOf(const HostPacket& packet);
