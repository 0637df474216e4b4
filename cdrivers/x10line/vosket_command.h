// Host X10 commands in the Vosket's five-byte form: "c", house, unit,
// function, count. A command without a unit (all units off, all lights on
// ...) carries its function where the unit goes and 0 after it; an
// address alone carries 0 for the function. The count is 0x40 plus how
// often the interface sends the command: once, or once per step of a dim
// or bright. A dim or bright of more than fifteen steps is split into
// commands of at most fifteen steps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cdrivers/common/host_packet.h"

// Results that go back to the host in byte 7 of the echo.
inline constexpr int kVosketDone = 0;
inline constexpr int kVosketBadFunction = 3;
inline constexpr int kVosketBadAddress = 4;
inline constexpr int kVosketNoAnswer = 6;
inline constexpr int kVosketWriteFailed = 0xFF;

// Count byte of a command sent no times; 0x40 + n sends it n times.
inline constexpr std::uint8_t kVosketNoTransmission = 0x40;
// The most steps one command carries.
inline constexpr int kVosketMaxSteps = 15;
// The interface echoes five bytes for every time it sends a command.
inline constexpr int kVosketEchoPerCommand = 5;

struct VosketCommand {
  std::array<std::uint8_t, 5> bytes{};
  // Echo bytes the interface sends back once it has carried the command out.
  int responseBytes = 0;
};

struct VosketSendPlan {
  // Non-zero: the packet is refused with this result and nothing is sent.
  int refusal = 0;
  // Why, for the log; null when the packet is accepted.
  const char* refusalText = nullptr;
  // One command, or several for a long dim or bright.
  std::vector<VosketCommand> commands;
};

// The commands for one host packet (house in byte 9, unit in byte 10,
// function in byte 8, dim steps in byte 11). Digits outside "0" to "F" are
// refused before they index a table.
VosketSendPlan PlanVosketSend(const HostPacket& packet);
