/*
 * A mutex-guarded queue paired with an eventfd: one thread posts USB reports and events while
 * another polls the descriptor or sleeps on the condition variable. Accepted posts advance the
 * arrival count, and every change to the queue brings the descriptor back in step with it. Until
 * Create succeeds, posts are discarded and reads answer kNone. After CloseWriteEnd the queue still
 * drains before reads answer kEnd.
 */
#include "cdrivers/common/usb_report_pipe.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

void Signal(int fd) {
  const std::uint64_t one = 1;
  ssize_t written;
  do {
    written = write(fd, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

// One read resets the whole eventfd counter to zero, which ends its readiness. The descriptor is
// non-blocking, so a counter already at zero gives an error instead of a hang under the mutex.
void Unsignal(int fd) {
  std::uint64_t value = 0;
  ssize_t got;
  do {
    got = read(fd, &value, sizeof value);
  } while (got < 0 && errno == EINTR);
}

}  // namespace

bool UsbReportPipe::Create() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  const std::lock_guard<std::mutex> lock(mutex_);
  ready_.reset(fd);
  signalled_ = false;
  closed_ = false;
  return true;
}

void UsbReportPipe::UpdateReadyLocked() {
  const bool anything = AnythingLocked();
  // signalled_ mirrors the descriptor, so it is written or read only when the state changes and
  // its counter stays at 0 or 1.
  if (anything == signalled_ || !ready_.valid()) return;
  if (anything) {
    Signal(ready_.get());
  } else {
    Unsignal(ready_.get());
  }
  signalled_ = anything;
}

void UsbReportPipe::PostReport(std::span<const std::uint8_t> report) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_.valid() || closed_) return;
  // Refused reports are counted too, so arrival numbers cover everything that came.
  ++arrived_;
  if (reportsQueued_ >= mostReports_) {
    // Refusals in a row share one entry. With a bound of 2 and five reports, two are queued and
    // one kLost entry follows with count 3 and arrival 5. An event in between starts a new entry.
    if (queue_.empty() || queue_.back().kind != UsbMessageKind::kLost) {
      queue_.push_back(Queued{UsbMessageKind::kLost, {}, 0});
    }
    ++queue_.back().count;
    queue_.back().arrival = arrived_;
  } else {
    queue_.push_back(Queued{UsbMessageKind::kReport, {report.begin(), report.end()}, 0, 0, arrived_});
    ++reportsQueued_;
  }
  UpdateReadyLocked();
  posted_.notify_all();
}

void UsbReportPipe::PostEventLocked(const UsbMessage& event) {
  if (!ready_.valid() || closed_) return;
  // Events skip the bound check, so a full queue still takes them.
  queue_.push_back(Queued{event.kind, {}, 0, event.error, ++arrived_});
  ++eventsQueued_;
  UpdateReadyLocked();
  posted_.notify_all();
}

void UsbReportPipe::PostUnplugged() {
  const std::lock_guard<std::mutex> lock(mutex_);
  PostEventLocked(UsbMessage{UsbMessageKind::kUnplugged, 0, 0});
}

void UsbReportPipe::PostReadFailed(int error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  PostEventLocked(UsbMessage{UsbMessageKind::kReadFailed, 0, error});
}

UsbMessage UsbReportPipe::TakeLocked(std::span<std::uint8_t> buffer) {
  UsbMessage message;
  if (!queue_.empty()) {
    Queued& front = queue_.front();
    message.kind = front.kind;
    message.arrival = front.arrival;
    switch (front.kind) {
      case UsbMessageKind::kReport:
        message.count = std::min(front.bytes.size(), buffer.size());
        std::copy_n(front.bytes.begin(), message.count, buffer.begin());
        --reportsQueued_;
        break;
      case UsbMessageKind::kLost:
        message.count = front.count;
        break;
      default:
        message.error = front.error;
        --eventsQueued_;
        break;
    }
    queue_.pop_front();
  } else {
    // Callers wait for AnythingLocked first, so an empty queue here means the pipe was closed.
    // closed_ stays set, and later reads get kEnd again.
    message.kind = UsbMessageKind::kEnd;
  }
  UpdateReadyLocked();
  return message;
}

UsbMessage UsbReportPipe::Read(std::span<std::uint8_t> buffer) { return ReadWithin(buffer, -1); }

UsbMessage UsbReportPipe::ReadWithin(std::span<std::uint8_t> buffer, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!ready_.valid()) return UsbMessage{};
  const auto there = [this] { return AnythingLocked(); };
  if (timeoutMs < 0) {
    posted_.wait(lock, there);
  } else if (!posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), there)) {
    return UsbMessage{UsbMessageKind::kTimeout, 0, 0};
  }
  return TakeLocked(buffer);
}

bool UsbReportPipe::HasMessages() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return AnythingLocked();
}

std::uint64_t UsbReportPipe::Arrived() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return arrived_;
}

bool UsbReportPipe::WaitForEvent(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A posted report wakes this wait too, but the predicate sends it back to sleep until an event
  // is queued or time is up.
  return posted_.wait_for(lock, timeout, [this] { return eventsQueued_ > 0; });
}

std::size_t UsbReportPipe::DropReports() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t dropped = 0;
  std::erase_if(queue_, [&dropped](const Queued& queued) {
    switch (queued.kind) {
      case UsbMessageKind::kReport:
        ++dropped;
        return true;
      case UsbMessageKind::kLost:
        // A kLost entry stands for many reports: three queued ones and a kLost of 4 answer 7.
        dropped += queued.count;
        return true;
      default:
        return false;
    }
  });
  reportsQueued_ = 0;
  UpdateReadyLocked();
  return dropped;
}

void UsbReportPipe::CloseWriteEnd() {
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  // With closed_ set the descriptor stays readable even once drained, so a polling loop wakes to
  // read the end.
  UpdateReadyLocked();
  posted_.notify_all();
}

void UsbReportPipe::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  reportsQueued_ = 0;
  eventsQueued_ = 0;
  closed_ = true;
  // The descriptor this flag described is going away; a later Create starts with a fresh,
  // unsignalled one.
  signalled_ = false;
  ready_.reset();
  posted_.notify_all();
}
