// The host's commands for nodes and its raw frames.
//
// On, off, set-level and status-request packets become BASIC SET and BASIC
// GET frames for one node. A command the controller accepts is held (see
// cHeldPacket) and answered when the node's outcome is known; any other
// ends with an echo of the packet carrying the result in byte 7.
//
// A raw-frame command carries hexadecimal text: either a whole frame after
// its SOF (LEN, type, function, data) or, behind the byte FF, one of the
// driver's direct functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/meshline/held_packet.h"
#include "cdrivers/meshline/mesh_state.h"
#include "cdrivers/meshline/node_table.h"
#include "cdrivers/meshline/zw_link.h"

namespace zw {

// SendUMcmd's answer when the packet is held: no echo now.
inline constexpr int kHeld = -125;
// The result of a command that is not sent: unknown command or a node
// number outside the network's range.
inline constexpr int kRefused = 3;

// The bytes written as hexadecimal text (upper or lower case), two
// characters a byte. Nothing when the text has an odd length or a
// character that is not a hexadecimal digit; `problem` then says why.
bool HexTextToBytes(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& bytes, const char*& problem);

class cMeshCommands {
 public:
  using Clock = cHeldPacket::Clock;

  cMeshCommands(cZWLink& link, cNodeTable& table, cHeldPacket& held, MeshState& state)
      : link_(link), table_(table), held_(held), state_(state) {}

  // Sends one host command to its node. Writes the result into byte 7 and
  // answers it, or kHeld when the packet is held for the node's outcome.
  int SendUMcmd(HostPacket& packet, Clock::time_point now);

  // A raw frame or a direct function, from the `count` characters of
  // hexadecimal text that start at byte 10 of the packet.
  void SendRaw(const HostPacket& packet, std::size_t count);

 private:
  void DirectFunction(std::span<const std::uint8_t> bytes);
  // The direct function has `count` argument bytes; otherwise it is
  // refused with a line.
  bool HasArguments(std::span<const std::uint8_t> bytes, std::size_t count);
  bool CheckNode(int node);

  cZWLink& link_;
  cNodeTable& table_;
  cHeldPacket& held_;
  MeshState& state_;
};

}  // namespace zw
