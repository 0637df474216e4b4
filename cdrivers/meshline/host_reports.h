// The packets this driver writes to the host on its own: level reports of
// nodes ("Z" packets) and the answers to held host commands.
#pragma once

#include <array>
#include <cstdint>

#include "cdrivers/meshline/held_packet.h"

namespace zw {

// "Z", 16, "a", 0, "Z", "x", 0x80, 0, command, node, 0, level, three blanks,
// carriage return. The command is "3" (off) for level 0, "2" (on) above 99
// and "4" (dim) otherwise.
std::array<std::uint8_t, 16> BuildLevelReport(std::uint8_t node, std::uint8_t level);

// Codes in byte 7 of a held packet's answer besides 0 (the node took it):
// the node did not acknowledge, or was not reached at all.
inline constexpr std::uint8_t kNodeNoAck = 6;
inline constexpr std::uint8_t kTransmitFailed = 1;

// Answers the held host packet with `code` in byte 7 (see cHeldPacket).
// Answers 0 when `callbackId` is the one the packet waits for, else 255.
int RespondToCommand(cHeldPacket& held, std::uint8_t callbackId, std::uint8_t code);

}  // namespace zw
