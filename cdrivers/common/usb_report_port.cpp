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
  // pause; the reports before it are taken on the way (acknowledgements
  // paired, the others held), so they are served before it is acted on.
  for (;;) {
    const std::chrono::milliseconds left(MillisecondsUntil(end));
    if (left <= std::chrono::milliseconds::zero() || !device_->Pipe().WaitForEvent(left)) return;
    TakeUpToEvent();
  }
}

void cUsbReportPort::BeginExchange() {
  // Expired ones go too, so that what is owed stays a handful of writes
  // however long the interface stays silent.
  const auto now = Clock::now();
  std::erase_if(owed_, [this, now](const OwedAck& owed) {
    return owed.forgetAt <= now || (!acknowledged_ && owed.exchange == exchange_);
  });
  ++exchange_;
  acknowledged_ = false;
}

UsbAck cUsbReportPort::WaitForAck(int seconds) {
  if (device_ == nullptr) return UsbAck::kNoDevice;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  owed_.push_back(OwedAck{exchange_, end + kLateAckWindow});
  while (!acknowledged_) {
    switch (TakeOne(MillisecondsUntil(end))) {
      case Taken::kReport:
        continue;
      case Taken::kNothing:
        WriteLine(rules_.timeout);
        return UsbAck::kTimeout;
      case Taken::kNoPipe:
        WriteLine(rules_.noPipe);
        return UsbAck::kNoPipe;
      case Taken::kEnd:
        WriteLine(rules_.ended);
        return UsbAck::kEnded;
    }
  }
  LogDebug("got the ack");
  return UsbAck::kReceived;
}

bool cUsbReportPort::Acknowledged() {
  if (device_ != nullptr) {
    while (!acknowledged_ && TakeOne(0) == Taken::kReport) {
    }
  }
  return acknowledged_;
}

void cUsbReportPort::TakeUpToEvent() {
  tookEvent_ = false;
  for (;;) {
    switch (TakeOne(0)) {
      case Taken::kReport:
        if (tookEvent_) {
          tookEvent_ = false;
          return;
        }
        continue;
      default:
        return;
    }
  }
}

cUsbReportPort::Taken cUsbReportPort::TakeOne(int timeoutMs) {
  std::array<std::uint8_t, 256> report{};
  const UsbMessage message = device_->ReadWithin(report, timeoutMs);
  switch (message.kind) {
    case UsbMessageKind::kTimeout:
      return Taken::kNothing;
    case UsbMessageKind::kNone:
      return Taken::kNoPipe;
    case UsbMessageKind::kEnd:
      return Taken::kEnd;
    case UsbMessageKind::kLost:
      return Taken::kReport;  // the device has told of them already
    case UsbMessageKind::kUnplugged:
    case UsbMessageKind::kReadFailed:
      // The wait runs out unless the interface answers after all.
      tookEvent_ = true;
      if (onEvent_) onEvent_(message);
      return Taken::kReport;
    case UsbMessageKind::kReport:
      break;
  }
  const auto bytes = std::span<const std::uint8_t>(report).first(std::min(message.count, report.size()));
  const bool isAck = !bytes.empty() && bytes[0] == rules_.ackByte;
  if (isAck && PairAck()) return Taken::kReport;
  // A lone acknowledgement goes to the receive side too.
  if (!isAck) WriteLine(rules_.otherReport);
  Hold(bytes);
  return Taken::kReport;
}

bool cUsbReportPort::PairAck() {
  // Writes never answered within their window are let go first.
  const auto now = Clock::now();
  std::erase_if(owed_, [now](const OwedAck& owed) { return owed.forgetAt <= now; });
  if (owed_.empty()) return false;
  const OwedAck answered = owed_.front();
  owed_.pop_front();
  if (answered.exchange == exchange_) {
    acknowledged_ = true;
  } else {
    LogDebug("Late ack of an earlier write");
  }
  return true;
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
