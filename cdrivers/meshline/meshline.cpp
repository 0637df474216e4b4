/*
 * Ties link, node table, held packet and state together and decides what each turn of the driver's
 * loop does. Controller bytes enter through DeviceInput and come back from link_ as frames for
 * network_; host packets enter through SendCommand or HandleCCM. IdleTurn does the timed work:
 * pings are counted in idle turns, while the held command's age is read from now_. Initialise has
 * to come before StartController, since it resets the state that StartController then sets up.
 */
#include "cdrivers/meshline/meshline.h"

#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/meshline/host_reports.h"
#include "cdrivers/meshline/text_format.h"
#include "cdrivers/meshline/zw_routines.h"

namespace zw {
namespace {

void RestartController() {
  LogMessage("Controller failed ping 3 times...requesting restart.", kLogError);
  PauseWatchingHost(std::chrono::seconds(1));
  // The host starts the driver again.
  EndDriver(1);
}

}  // namespace

// Both callbacks keep `this`, and network_ and commands_ hold references to the other members, so
// the object must stay where it was built.
cMeshline::cMeshline() : now_([] { return Clock::now(); }), restart_(RestartController) {
  link_.SetFrameHandler([this](std::span<const std::uint8_t> frame) { network_.parseZWMsg(frame); });
  link_.SetSentHook([this] { state_.idleCountdown = MeshState::kIdleAfterSend; });
}

void cMeshline::Initialise() {
  // Assigned in place, so the references in network_ and commands_ stay valid.
  state_ = MeshState{};
  table_.Reset();
  held_ = cHeldPacket{};
}

void cMeshline::StartController(int fd) {
  link_.SetDescriptor(fd);
  state_.defaultPingTime = MeshState::kDefaultPingTime;
  state_.PingTime = MeshState::kDefaultPingTime;
  state_.idleCountdown = state_.PingTime;
  link_.ZWInit();
}

void cMeshline::IdleTurn() {
  // A frame the controller left half-sent is given up now, not when the
  // next byte comes.
  link_.ExpireFrame();
  if (!state_.AddDeleteMode) {
    if (state_.getNODEparams) {
      // Cleared before the discovery, so a request made while it runs is not lost.
      state_.getNODEparams = false;
      state_.PingTime = state_.defaultPingTime;
      NetworkDiscovery(link_);
    } else if (state_.doPing && --state_.idleCountdown <= 0) {
      PingController();
      // Reloaded after the ping, replacing whatever its own sending left in the countdown.
      state_.idleCountdown = state_.PingTime;
    }
  }
  // Stands outside the branch above, so held commands time out in add and remove mode too.
  CheckHeldTimeout();
  link_.Deliver();
}

void cMeshline::CheckHeldTimeout() {
  // Ages are cut to whole seconds, so 29.9 seconds counts as 29 and still waits.
  if (!held_.Unanswered() || held_.AgeSeconds(now_()) < kNodeResponseTimeout.count()) return;
  LogDebug("Timeout waiting for Node Response.");
  RespondToCommand(held_, held_.ExpectedId(), 6);
}

void cMeshline::AnswerHeldOnControllerLost() {
  if (held_.Unanswered()) RespondToCommand(held_, held_.ExpectedId(), kAckClosed);
}

bool cMeshline::WaitsOnHost() {
  return !held_.Waiting() || held_.AgeSeconds(now_()) >= kHostHold.count();
}

void cMeshline::BeforeHostRead() { held_.LetGo(); }

void cMeshline::DeviceInput(std::span<const std::uint8_t> bytes) {
  state_.idleCountdown = state_.PingTime;
  link_.Input(bytes);
}

int cMeshline::SendCommand(HostPacket& packet) { return commands_.SendUMcmd(packet, now_()); }

int cMeshline::PingController() {
  LogDebug("Pinging Controller...Haven't heard...");
  const ZWFrame frame = PingFrame(link_.GetRID());
  HexDump(frame.Bytes());
  for (;;) {
    // A failed write counts as a missed ping, just like a time-out.
    const int result = link_.Write(frame.Bytes()) ? link_.WaitForAck() : kAckTimeout;
    if (result == kAckOther) {
      // A live controller refuses the ping's bad checksum.
      LogDebug("Controller responded to ping.");
      state_.pingCount = MeshState::kPingTries;
      return 0;
    }
    if (result == kAckSof) {
      LogDebug("SOH received while waiting for PING...reverting to receive mode.");
      state_.pingCount = MeshState::kPingTries;
      return 0;
    }
    // From 3 the count falls to 2 and then 1 with a retry each time, and the third miss restarts.
    // The count is reloaded first because a handler put in by SetRestartHandler may return.
    if (--state_.pingCount <= 0) {
      state_.pingCount = MeshState::kPingTries;
      restart_();
      return 0;
    }
    LogDebug("Missed ping, retrying");
  }
}

bool cMeshline::HandleCCM(HostPacket& packet) {
  switch (packet.Command()) {
    case 'P':
      PingController();
      return true;
    case 'R':
      LogDebug("Resetting controller -- all node information.");
      ClearController(link_);
      return true;
    case 'X':
      // The low six bits give the number of characters, so at most 63.
      commands_.SendRaw(packet, packet[kHostHouse] & 0x3F);
      return true;
    case 'a':
      StartAddMode(packet);
      return true;
    case 'r':
      StartRemoveMode();
      return true;
    case 'l':
      SetPolling(packet);
      return true;
    case 'w':
      WakeUpInterval(packet);
      return true;
    case 'x':
      SimulateInput(packet);
      return true;
    case 'A':
    case 'M':
    case 'D':
    case 'Q':
      return false;
    default:
      debugVal = packet.Flags();
      HexDump(packet.bytes.data(), packet.length);
      return false;
  }
}

void cMeshline::StartAddMode(const HostPacket& packet) {
  LogDebug("Starting Add Node process");
  if (AddNodeToNetwork(link_, packet[kHostLevel] != 0) != 0) {
    LogMessage("Could not start Add mode", kLogError);
    return;
  }
  // Set only once the call succeeded, since it stops IdleTurn's discoveries and pings; a nonzero
  // rate in SetPolling clears it.
  state_.AddDeleteMode = true;
}

void cMeshline::StartRemoveMode() {
  LogDebug("Starting Delete Node process");
  if (DeleteNodeFromNetwork(link_) != 0) {
    LogMessage("Could not start Delete mode", kLogError);
    return;
  }
  state_.AddDeleteMode = true;
}

void cMeshline::SetPolling(const HostPacket& packet) {
  const std::uint8_t rate = packet[kHostLevel];
  if (rate != 0) {
    state_.AddDeleteMode = false;
    state_.doPing = true;
    // Both are set because a discovery copies defaultPingTime back into PingTime.
    state_.PingTime = state_.defaultPingTime = rate;
    // The new rate counts from now.
    state_.idleCountdown = rate;
    LogMessage("Polling has been started at requested rate", kLogInfo);
  } else {
    state_.PingTime = 5;
    // Pings stay off even after a discovery, which restores PingTime but leaves doPing alone.
    state_.doPing = false;
    LogMessage("Polling will be stopped", kLogInfo);
  }
}

void cMeshline::WakeUpInterval(const HostPacket& packet) {
  const int node = packet[kHostUnit];
  // High byte first: 0E 10 gives 3600, and two bytes reach 65535 at most.
  const std::uint32_t seconds = static_cast<std::uint32_t>(packet[kHostParam1]) << 8 | packet[kHostParam2];
  if (!IsNodeNumber(node)) {
    LogMessage(Format("Node %d is outside 1 to 232; command refused.", node), kLogError);
    return;
  }
  LogMessage(Format("Setting wakeup period for node: %d to %u", node, seconds), kLogInfo);
  SetWakeUpPeriod(link_, static_cast<std::uint8_t>(node), seconds, state_.InterfaceNodeID);
}

// Feeds packet bytes to the link as if the controller had sent them, but without DeviceInput's
// reload of the idle countdown. A count of 5 in the low six bits takes 6 bytes.
void cMeshline::SimulateInput(const HostPacket& packet) {
  LogDebug("Got request to simulate input");
  // The data and the packet byte after it, never past the packet.
  const std::size_t count = (packet[kHostHouse] & 0x3F) + 1u;
  const auto bytes = packet.Data(kHostUnit, count);
  HexDump(bytes);
  link_.Input(bytes);
}

}  // namespace zw
