#include "cdrivers/powerusb/cm15_usb_port.h"

#include <array>
#include <chrono>
#include <thread>

#include "cdrivers/common/logging.h"
#include "cdrivers/powerusb/cm15_commands.h"

namespace {

// Reports held for the receive side at most; more are dropped with a line.
constexpr std::size_t kMaxHeldReports = 64;

}  // namespace

cCM15UsbPort::cCM15UsbPort(EventHandler onEvent, Pauser pause)
    : onEvent_(std::move(onEvent)), pause_(std::move(pause)) {}

int cCM15UsbPort::WriteCM15(std::span<const std::uint8_t> bytes) {
  return device_ != nullptr ? device_->WriteReport(bytes) : kUsbWriteFailed;
}

void cCM15UsbPort::Pause(int seconds) {
  if (pause_) {
    pause_(seconds);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  if (device_ == nullptr || !onEvent_) {
    std::this_thread::sleep_until(end);
    return;
  }
  // A departure or a failed read is acted on when it comes, not after the
  // pause.
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds::zero() || !device_->Pipe().WaitForEvent(left)) return;
    if (const auto event = device_->Pipe().TakeEvent()) onEvent_(*event);
  }
}

std::vector<std::uint8_t> cCM15UsbPort::TakeHeldReport() {
  std::vector<std::uint8_t> report = std::move(held_.front());
  held_.pop_front();
  return report;
}

int cCM15UsbPort::WaitForAck(int seconds) {
  if (device_ == nullptr) return kAckWaitFailed;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::array<std::uint8_t, 256> report{};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    const UsbMessage message = device_->ReadWithin(report, left > 0 ? static_cast<int>(left) : 0);
    switch (message.kind) {
      case UsbMessageKind::kTimeout:
        LogMessage("Timeout waiting for ack for command.", kLogError);
        return kAckTimeout;
      case UsbMessageKind::kNone:
        LogDebug("Return code from select: -1");
        return kAckWaitFailed;
      case UsbMessageKind::kEnd:
        // No acknowledgement can come any more: a failure, never success.
        LogMessage("Unspecified error waiting for ack", kLogError);
        return kAckWaitFailed;
      case UsbMessageKind::kLost:
        continue;  // the device has told of them already
      case UsbMessageKind::kUnplugged:
      case UsbMessageKind::kReadFailed:
        if (onEvent_) onEvent_(message);
        continue;  // the wait runs out unless the device answers after all
      case UsbMessageKind::kReport:
        break;
    }
    if (message.count > 0 && report[0] == kCm15Ack) {
      LogDebug("got the ack");
      return kAckReceived;
    }
    LogDebug("Failed to get the ack, CM15 busy");
    if (held_.size() < kMaxHeldReports) {
      held_.emplace_back(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(message.count));
    } else {
      LogMessage("Too many reports during acknowledgement waits, report dropped", kLogError);
    }
    return kAckBusy;
  }
}
