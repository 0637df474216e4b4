// The Z-Wave controller driver's own logic, apart from the loop that feeds
// it: start-up of the controller, the idle jobs (first and later network
// discoveries, the controller ping with its restart rule, the time-out of a
// held command), the held-packet rule for reading the host, host commands
// and the driver's CCM letters.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "cdrivers/common/host_packet.h"
#include "cdrivers/meshline/held_packet.h"
#include "cdrivers/meshline/host_commands.h"
#include "cdrivers/meshline/mesh_state.h"
#include "cdrivers/meshline/node_table.h"
#include "cdrivers/meshline/zw_link.h"
#include "cdrivers/meshline/zw_reports.h"

namespace zw {

class cMeshline {
 public:
  using Clock = cHeldPacket::Clock;
  using NowFunction = std::function<Clock::time_point()>;

  // A held command is answered with 6 once this much time has passed.
  static constexpr std::chrono::seconds kNodeResponseTimeout{30};
  // The host is not read for this long after a command was held.
  static constexpr std::chrono::seconds kHostHold{5};

  cMeshline();

  // Start values of everything, before the arguments are looked at.
  void Initialise();
  // The device is open on `fd`: flush the controller's queue.
  void StartController(int fd);

  // One turn of the loop without input from device or host.
  void IdleTurn();
  // A held command past its time-out is answered (every turn).
  void CheckHeldTimeout();
  // False while a command held less than kHostHold ago waits for its node:
  // the host's next packet waits in its socket meanwhile.
  bool WaitsOnHost();
  // The host has a packet to read: a held command is no longer waited for.
  void BeforeHostRead();

  // Bytes read from the controller.
  void DeviceInput(std::span<const std::uint8_t> bytes);
  // A host command for a node: its result for the echo, or kHeld.
  int SendCommand(HostPacket& packet);
  // A CCM packet; false for letters the shared skeleton answers.
  bool HandleCCM(HostPacket& packet);
  // Sends the ping until the controller answers or three tries missed.
  int PingController();

  // Bytes read during a wait past what it needed are received, and the
  // requests made during waits are sent.
  void HandleWaitingFrames() { link_.Deliver(); }

  // The controller is gone and the driver is about to end: the held
  // command the host still waits for is answered with 7 (the stream ended).
  void AnswerHeldOnControllerLost();

  // The clock the held command's times and the received frames' times are
  // read from, and what happens when the controller is to be restarted
  // (tests put their own in).
  void SetNow(NowFunction now) {
    link_.SetClock(now);
    now_ = std::move(now);
  }
  void SetRestartHandler(std::function<void()> restart) { restart_ = std::move(restart); }
  cZWLink& Link() { return link_; }
  MeshState& State() { return state_; }
  cNodeTable& Table() { return table_; }
  cHeldPacket& Held() { return held_; }

 private:
  void StartAddMode(const HostPacket& packet);
  void StartRemoveMode();
  void SetPolling(const HostPacket& packet);
  void WakeUpInterval(const HostPacket& packet);
  void SimulateInput(const HostPacket& packet);

  cZWLink link_;
  cNodeTable table_;
  cHeldPacket held_;
  MeshState state_;
  cMeshNetwork network_{link_, table_, held_, state_};
  cMeshCommands commands_{link_, table_, held_, state_};
  NowFunction now_;
  std::function<void()> restart_;
};

}  // namespace zw
