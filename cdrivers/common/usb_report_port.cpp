#include "cdrivers/common/usb_report_port.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "cdrivers/common/logging.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteLine(const UsbPortLine& line) {
  if (line.onlyInDebug) {
    LogDebug(line.text);
  } else {
    LogMessage(line.text, kLogError);
  }
}

int MillisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

cUsbReportPort::cUsbReportPort(const UsbAckRules& rules, EventHandler onEvent, Pauser pause)
    : rules_(rules), onEvent_(std::move(onEvent)), pause_(std::move(pause)) {}

int cUsbReportPort::Write(std::span<const std::uint8_t> bytes) {
  return device_ != nullptr ? device_->WriteReport(bytes) : kUsbWriteFailed;
}

void cUsbReportPort::Pause(int seconds) {
  if (pause_) {
    pause_(seconds);
    return;
  }
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  if (device_ == nullptr || !onEvent_) {
    std::this_thread::sleep_until(end);
    return;
  }
  // A departure or a failed read is acted on when it comes, not after the
  // pause.
  for (;;) {
    const std::chrono::milliseconds left(MillisecondsUntil(end));
    if (left <= std::chrono::milliseconds::zero() || !device_->Pipe().WaitForEvent(left)) return;
    if (const auto event = device_->Pipe().TakeEvent()) onEvent_(*event);
  }
}

UsbAck cUsbReportPort::WaitForAck(int seconds) {
  if (device_ == nullptr) return UsbAck::kNoDevice;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::array<std::uint8_t, 256> report{};
  for (;;) {
    const UsbMessage message = device_->ReadWithin(report, MillisecondsUntil(end));
    switch (message.kind) {
      case UsbMessageKind::kTimeout:
        WriteLine(rules_.timeout);
        return UsbAck::kTimeout;
      case UsbMessageKind::kNone:
        WriteLine(rules_.noPipe);
        return UsbAck::kNoPipe;
      case UsbMessageKind::kEnd:
        WriteLine(rules_.ended);
        return UsbAck::kEnded;
      case UsbMessageKind::kLost:
        continue;  // the device has told of them already
      case UsbMessageKind::kUnplugged:
      case UsbMessageKind::kReadFailed:
        if (onEvent_) onEvent_(message);
        continue;  // the wait runs out unless the interface answers after all
      case UsbMessageKind::kReport:
        break;
    }
    if (message.count > 0 && report[0] == rules_.ackByte) {
      LogDebug("got the ack");
      return UsbAck::kReceived;
    }
    WriteLine(rules_.otherReport);
    Hold(std::span<const std::uint8_t>(report).first(std::min(message.count, report.size())));
    return UsbAck::kOtherReport;
  }
}

void cUsbReportPort::Hold(std::span<const std::uint8_t> report) {
  if (held_.size() < kMostHeldReports) {
    held_.emplace_back(report.begin(), report.end());
  } else {
    LogMessage("Too many reports during acknowledgement waits, report dropped", kLogError);
  }
}

std::vector<std::uint8_t> cUsbReportPort::TakeHeldReport() {
  std::vector<std::uint8_t> report = std::move(held_.front());
  held_.pop_front();
  return report;
}
