// What the driver keeps about its controller besides the node table: the
// idle jobs' settings and counters, the discovery in progress and the
// controller's own node number.
#pragma once

#include <cstdint>

namespace zw {

struct MeshState {
  static constexpr int kDefaultPingTime = 120;
  static constexpr int kPingTries = 3;
  // Idle turns before a ping after the driver sent a frame.
  static constexpr int kIdleAfterSend = 13;

  // Idle seconds between pings; reloads idleCountdown.
  int PingTime = kDefaultPingTime;
  // The polling rate to return to after a discovery.
  int defaultPingTime = kDefaultPingTime;
  // Pings are sent in idle turns.
  bool doPing = true;
  // The controller is in add or remove mode: idle turns neither discover
  // nor ping.
  bool AddDeleteMode = false;
  // A network discovery is due at the next idle turn.
  bool getNODEparams = true;
  // Idle seconds left before the next ping.
  int idleCountdown = kDefaultPingTime;
  // Missed pings left before the driver gives up.
  int pingCount = kPingTries;

  // The discovery walks the node list.
  bool gettingNODEparms = false;
  // The node whose protocol information was asked for last.
  std::uint8_t expectNODE = 0;
  // The node being added or removed.
  std::uint8_t nodix = 0;
  // The controller's own node number, 0 until it reports it.
  std::uint8_t InterfaceNodeID = 0;
};

}  // namespace zw
