#include "cdrivers/x10line/vosket_link.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/x10line/vosket_command.h"

namespace {

constexpr std::uint8_t kStartByte = 0x02;
constexpr std::uint8_t kAck = 0x06;

enum class Wait { kReadable, kTimedOut, kFailed };

Wait WaitReadable(const DeviceBackend& device, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiter{device.Descriptor(), POLLIN, 0};
    const int ready = poll(&waiter, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
    if (ready > 0) return Wait::kReadable;
    if (ready == 0) return Wait::kTimedOut;
    if (errno != EINTR) return Wait::kFailed;
  }
}

// One read; 0 for the end of the stream or a failed read.
ssize_t ReadSome(const DeviceBackend& device, std::uint8_t* into, std::size_t count) {
  ssize_t got;
  do {
    got = read(device.Descriptor(), into, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : got;
}

// A failed wait, logged; the result the host gets for it.
int WaitFailed(Wait wait) {
  if (wait == Wait::kFailed) {
    LogMessage("select returned undocumented error", kLogError);
  } else {
    LogMessage("Too long waiting for controller response", kLogError);
  }
  return kVosketNoAnswer;
}

int InterfaceClosed() {
  LogMessage("The interface closed the link during a command.", kLogError);
  return kVosketNoAnswer;
}

void Pause(std::chrono::milliseconds pause) {
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

// Start byte, acknowledgement, command bytes: the result when the command
// could not be handed over, otherwise nothing.
int HandOver(DeviceBackend& device, const VosketCommand& command, const VosketTiming& timing) {
  if (!device.Write(&kStartByte, 1)) return kVosketWriteFailed;
  // An answer other than the acknowledgement does not stop the command: it
  // is as a rule a report that crossed the start byte.
  if (WaitForAck(device, timing) == kVosketNoAnswer) return kVosketNoAnswer;
  HexDump(command.bytes.data(), command.bytes.size());
  if (!device.Write(command.bytes.data(), command.bytes.size())) return kVosketWriteFailed;
  return kVosketDone;
}

}  // namespace

int WaitForAck(DeviceBackend& device, const VosketTiming& timing) {
  const Wait wait = WaitReadable(device, timing.ack);
  if (wait != Wait::kReadable) return WaitFailed(wait);
  std::uint8_t byte = 0;
  if (ReadSome(device, &byte, 1) == 0) return InterfaceClosed();
  if (byte != kAck) return kVosketNotAcknowledged;
  // The acknowledgement is followed by a carriage return of its own.
  const Wait second = WaitReadable(device, timing.ack);
  if (second == Wait::kReadable && ReadSome(device, &byte, 1) == 0) return InterfaceClosed();
  return kVosketDone;
}

int WaitResponse(DeviceBackend& device, int count, const VosketTiming& timing) {
  std::array<std::uint8_t, 40> echo{};  // within what one hex dump shows
  while (count > 0) {
    const Wait wait = WaitReadable(device, timing.response);
    if (wait != Wait::kReadable) return WaitFailed(wait);
    const ssize_t got = ReadSome(device, echo.data(), std::min<std::size_t>(echo.size(), count));
    if (got == 0) return InterfaceClosed();
    HexDump(echo.data(), static_cast<std::size_t>(got));
    count -= static_cast<int>(got);
  }
  return kVosketDone;
}

int Vosketsend(DeviceBackend& device, const HostPacket& packet, const VosketTiming& timing) {
  const VosketSendPlan plan = PlanVosketSend(packet);
  if (plan.refusal != 0) {
    LogMessage(plan.refusalText, kLogError);
    return plan.refusal;
  }
  if (PCT.monitorMode != 0) return kVosketDone;
  for (std::size_t i = 0; i < plan.commands.size(); ++i) {
    if (i > 0) Pause(timing.pause);
    const VosketCommand& command = plan.commands[i];
    if (const int failed = HandOver(device, command, timing); failed != kVosketDone) return failed;
    if (const int echo = WaitResponse(device, command.responseBytes, timing); echo != kVosketDone) return echo;
  }
  Pause(timing.pause);
  return kVosketDone;
}

void PingController(DeviceBackend& device, const VosketTiming& timing) {
  if (!device.Write(&kStartByte, 1)) return;
  WaitForAck(device, timing);
}
