#include "cdrivers/common/usb_report_port.h"

#include <algorithm>
#include <array>
#include <limits>

#include "cdrivers/common/logging.h"
#include "cdrivers/common/usb_device.h"

namespace {

void WriteLine(const UsbPortLine& line) {
  if (line.onlyInDebug) {
    LogDebug(line.text);
  } else {
    LogMessage(line.text, kLogError);
  }
}

}  // namespace

cUsbReportPort::cUsbReportPort(const UsbAckRules& rules, ReportHandler onReport, EventHandler onEvent, Pauser pause)
    : rules_(rules), onReport_(std::move(onReport)), onEvent_(std::move(onEvent)), pause_(std::move(pause)) {}

int cUsbReportPort::Write(std::span<const std::uint8_t> bytes) {
  if (link_ == nullptr) return kUsbWriteFailed;
  if (!handingOn_) SettleAwaitedWrite();
  // Counted before the write starts: an answer may arrive before the call
  // returns.
  const std::uint64_t arrivedBefore = link_->ArrivedSoFar();
  const int written = link_->WriteReport(bytes);
  lastWriteWentOut_ = written == 0;
  if (!lastWriteWentOut_) return written;
  arrivedBeforeLastWrite_ = arrivedBefore;
  // Awaited from the moment it is out, whether or not a wait follows: the
  // next acknowledgement is its own, and the next write waits for it. A
  // wait that follows makes it an attempt of its exchange.
  if (AwaitsAcknowledgement(bytes)) {
    awaited_ = AwaitedWrite{std::nullopt, link_->Now() + kLateAckWindow, arrivedBefore};
  }
  return written;
}

bool cUsbReportPort::AwaitsAcknowledgement(std::span<const std::uint8_t> written) const {
  if (!rules_.ackByte.has_value()) return false;
  return !rules_.acknowledges || rules_.acknowledges(written);
}

void cUsbReportPort::BeginExchange() {
  ++exchange_;
  acknowledged_ = false;
}

void cUsbReportPort::Pause(int seconds) {
  if (pause_) {
    pause_(seconds);
    return;
  }
  if (link_ == nullptr) return;
  // What comes meanwhile is taken as it comes: acknowledgements paired,
  // reports served, a departure or failed read acted on at once.
  const auto end = link_->Now() + std::chrono::seconds(seconds);
  while (link_->Now() < end) {
    const Taken taken = TakeOne(end);
    if (taken == Taken::kEnd || taken == Taken::kNoPipe) return;
  }
}

UsbAck cUsbReportPort::WaitForAck(int seconds) {
  if (link_ == nullptr) return UsbAck::kNoDevice;
  const auto end = link_->Now() + std::chrono::seconds(seconds);
  // A write that never went out has nothing to answer it.
  if (lastWriteWentOut_) awaited_ = AwaitedWrite{exchange_, end + kLateAckWindow, arrivedBeforeLastWrite_};
  while (!acknowledged_) {
    switch (TakeOne(end)) {
      case Taken::kMessage:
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

bool cUsbReportPort::SettleAwaitedWrite() {
  if (link_ == nullptr) return acknowledged_;
  for (ForgetExpired(); awaited_.has_value(); ForgetExpired()) {
    const Taken taken = TakeOne(awaited_->forgetAt);
    // Nothing can answer it any more.
    if (taken == Taken::kEnd || taken == Taken::kNoPipe) awaited_.reset();
  }
  return acknowledged_;
}

void cUsbReportPort::ForgetExpired() {
  if (awaited_.has_value() && link_->Now() >= awaited_->forgetAt) awaited_.reset();
}

bool cUsbReportPort::TakeAcknowledgement(std::span<const std::uint8_t> report) {
  return TakeAcknowledgement(report, std::numeric_limits<std::uint64_t>::max());
}

bool cUsbReportPort::TakeAcknowledgement(std::span<const std::uint8_t> report, std::uint64_t arrival) {
  if (!rules_.ackByte.has_value() || report.empty() || report[0] != *rules_.ackByte) return false;
  if (link_ != nullptr) ForgetExpired();
  if (!awaited_.has_value()) {
    LogDebug("Acknowledgement with no write awaiting it, dropped");
    return true;
  }
  if (arrival <= awaited_->arrivedBefore) {
    // It answers something before the write: the write still awaits its own.
    LogDebug("Acknowledgement queued before the write went out, dropped");
    return true;
  }
  if (!awaited_->exchange.has_value()) {
    LogDebug("Ack of a write nothing waits on");
  } else if (*awaited_->exchange == exchange_) {
    acknowledged_ = true;
  } else {
    LogDebug("Late ack of an earlier write");
  }
  awaited_.reset();
  return true;
}

cUsbReportPort::Taken cUsbReportPort::TakeOne(Clock::time_point deadline) {
  std::array<std::uint8_t, 256> report{};
  const UsbMessage message = link_->ReadUntil(report, deadline);
  switch (message.kind) {
    case UsbMessageKind::kTimeout:
      return Taken::kNothing;
    case UsbMessageKind::kNone:
      return Taken::kNoPipe;
    case UsbMessageKind::kEnd:
      return Taken::kEnd;
    case UsbMessageKind::kLost:
      return Taken::kMessage;  // the link has told of them already
    case UsbMessageKind::kUnplugged:
      // An interface that left answers nothing it was sent.
      awaited_.reset();
      [[fallthrough]];
    case UsbMessageKind::kReadFailed:
      // The wait runs out unless the interface answers after all.
      if (onEvent_) HandOn([&] { onEvent_(message); });
      return Taken::kMessage;
    case UsbMessageKind::kReport:
      break;
  }
  const auto bytes = std::span<const std::uint8_t>(report).first(std::min(message.count, report.size()));
  if (TakeAcknowledgement(bytes, message.arrival)) return Taken::kMessage;
  WriteLine(rules_.otherReport);
  if (onReport_) HandOn([&] { onReport_(bytes); });
  return Taken::kMessage;
}

void cUsbReportPort::HandOn(const std::function<void()>& handler) {
  const bool outer = handingOn_;
  handingOn_ = true;
  handler();
  handingOn_ = outer;
}
