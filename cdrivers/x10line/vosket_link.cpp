#include "cdrivers/x10line/vosket_link.h"

#include <algorithm>
#include <optional>

#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/x10line/vosket_command.h"

namespace {

using Clock = cVosketStream::Clock;

constexpr std::uint8_t kStartByte = 0x02;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kBusy = 0x15;
constexpr std::uint8_t kCarriageReturn = '\r';

// A wait that brought no byte, logged; the result the host gets for it.
int NoByte(cVosketStream::Status status, const char* timedOutText) {
  switch (status) {
    case cVosketStream::Status::kFailed: LogMessage("select returned undocumented error", kLogError); break;
    case cVosketStream::Status::kClosed:
      LogMessage("The interface closed the link during a command.", kLogError);
      break;
    default: LogMessage(timedOutText, kLogError); break;
  }
  return kVosketNoAnswer;
}

// The powerline's quiet time; the host is watched meanwhile.
void Pause(std::chrono::milliseconds pause) {
  if (pause.count() > 0) PauseWatchingHost(pause);
}

// Sends the start byte and waits for its acknowledgement and the carriage
// return after it, sending the start byte again a while after each busy
// answer: 0 when it was acknowledged, otherwise the result for the host.
int StartCommand(DeviceBackend& device, cVosketStream& stream, const VosketTiming& timing) {
  const auto deadline = Clock::now() + timing.ack;
  if (!device.Write(&kStartByte, 1)) return kVosketWriteFailed;
  bool busy = false;
  std::optional<Clock::time_point> startAgain;
  for (;;) {
    const cVosketStream::Next next = stream.Read(startAgain ? std::min(*startAgain, deadline) : deadline);
    if (next.status == cVosketStream::Status::kTimedOut && startAgain && Clock::now() < deadline) {
      startAgain.reset();
      if (!device.Write(&kStartByte, 1)) return kVosketWriteFailed;
      continue;
    }
    if (next.status != cVosketStream::Status::kByte) {
      return NoByte(next.status, busy ? "The interface stayed busy; the start byte was not taken."
                                      : "Too long waiting for controller response");
    }
    if (next.byte == kAck) break;
    if (next.byte == kBusy) {
      LogDebug("The interface is busy; the start byte goes again.");
      busy = true;
      startAgain = Clock::now() + timing.busyRetry;
    } else {
      LogDebug("Byte other than an acknowledgement ignored.");
    }
  }
  // The carriage return that ends the acknowledgement; any other byte is
  // already the echo's.
  const cVosketStream::Next after = stream.Read(deadline);
  if (after.status == cVosketStream::Status::kClosed) return NoByte(after.status, "");
  if (after.status == cVosketStream::Status::kByte && after.byte != kCarriageReturn) stream.PutBack(after.byte);
  return kVosketDone;
}

// Takes the echo bytes: 0 once they are in, 6 when they stop coming or the
// interface closes the link.
int WaitResponse(cVosketStream& stream, int count, const VosketTiming& timing) {
  while (count > 0) {
    const cVosketStream::Next next =
        stream.Read(Clock::now() + timing.response, static_cast<std::size_t>(count));
    if (next.status != cVosketStream::Status::kByte) {
      return NoByte(next.status, "Too long waiting for controller response");
    }
    --count;
  }
  return kVosketDone;
}

}  // namespace

int Vosketsend(DeviceBackend& device, const HostPacket& packet, const VosketTiming& timing,
               const VosketReportTap& reports) {
  const VosketSendPlan plan = PlanVosketSend(packet);
  if (plan.refusal != 0) {
    LogMessage(plan.refusalText, kLogError);
    return plan.refusal;
  }
  if (PCT.monitorMode != 0) return kVosketDone;
  cVosketStream stream(device, reports);
  for (std::size_t i = 0; i < plan.commands.size(); ++i) {
    if (i > 0) Pause(timing.pause);
    const VosketCommand& command = plan.commands[i];
    if (const int failed = StartCommand(device, stream, timing); failed != kVosketDone) return failed;
    HexDump(command.bytes.data(), command.bytes.size());
    if (!device.Write(command.bytes.data(), command.bytes.size())) return kVosketWriteFailed;
    if (const int echo = WaitResponse(stream, command.responseBytes, timing); echo != kVosketDone) return echo;
  }
  Pause(timing.pause);
  return kVosketDone;
}

void PingController(DeviceBackend& device, const VosketTiming& timing, const VosketReportTap& reports) {
  cVosketStream stream(device, reports);
  StartCommand(device, stream, timing);
}
