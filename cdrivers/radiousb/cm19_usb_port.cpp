/*
 * Sends frames to the attached device and waits for the answer to them. WriteCM19 and WaitForAck
 * both allow for a null device: the write reports failure and the wait ends at once. A report that
 * ends the wait without being the acknowledgement goes into the held queue, and TakeHeldReport
 * hands such reports out oldest first.
 */
#include "cdrivers/radiousb/cm19_usb_port.h"

#include <array>
#include <chrono>

#include "cdrivers/common/logging.h"
#include "cdrivers/radiousb/cm19_frames.h"

namespace {

// Reports held for the receive side at most; more are dropped with a line.
constexpr std::size_t kMaxHeldReports = 64;

}  // namespace

int cCM19UsbPort::WriteCM19(std::span<const std::uint8_t> bytes) {
  return device_ != nullptr ? device_->WriteReport(bytes) : kUsbWriteFailed;
}

// Call this only while a report is held: front() on an empty queue is undefined.
std::vector<std::uint8_t> cCM19UsbPort::TakeHeldReport() {
  std::vector<std::uint8_t> report = std::move(held_.front());
  held_.pop_front();
  return report;
}

void cCM19UsbPort::WaitForAck(int seconds) {
  if (device_ == nullptr) return;
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so lost messages and unplug events that loop again cannot lengthen
  // the wait.
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::array<std::uint8_t, 256> report{};
  for (;;) {
    // Rounded up, so 0.4 ms left still asks for 1 ms; once the deadline has passed, the read gets
    // 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    const UsbMessage message = device_->ReadWithin(report, left > 0 ? static_cast<int>(left) : 0);
    switch (message.kind) {
      case UsbMessageKind::kTimeout:
        LogMessage("No ack received for command to CM19", kLogError);
        return;
      case UsbMessageKind::kNone:
        LogMessage("Received undocumented error during wait for ack", kLogError);
        return;
      case UsbMessageKind::kEnd:
        LogDebug("Unspecified error waiting for ack");
        return;
      case UsbMessageKind::kLost:
        continue;  // the device has told of them already
      case UsbMessageKind::kUnplugged:
      case UsbMessageKind::kReadFailed:
        if (onEvent_) onEvent_(message);
        continue;  // the wait runs out unless the transceiver answers after all
      case UsbMessageKind::kReport:
        break;
    }
    // The count comes first because an empty message gives report[0] no meaning.
    if (message.count > 0 && report[0] == kCm19Ack) {
      LogDebug("got the ack");
      return;
    }
    LogDebug("Failed to get the ack");
    if (held_.size() < kMaxHeldReports) {
      held_.emplace_back(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(message.count));
    } else {
      LogMessage("Too many reports during acknowledgement waits, report dropped", kLogError);
    }
    return;
  }
}
