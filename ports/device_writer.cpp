#include "ports/device_writer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

#include "hostlink/quillard_support.h"

namespace ports {
namespace {

// Lines handed to the system in one call at most.
constexpr int kPiecesPerWrite = 64;

std::string Duration(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

}  // namespace

void LogLineRefused(const std::string& linePrefix, size_t bytes, const std::string& why) {
  QuillardSupport::LogToHost(linePrefix + " write refused: " + why + "; this line of " + std::to_string(bytes) +
                                 " bytes is not carried out",
                             4);
}

DeviceWriter::DeviceWriter(WriteLink link, WriteRule rule, std::string linePrefix, BrokenAction onBroken)
    : link_(std::move(link)), rule_(rule), line_prefix_(std::move(linePrefix)), on_broken_(std::move(onBroken)) {
  stall_timer_.SetPeriod(rule_.stallMs);
  stall_timer_.SetAction([this] { OnStall(); });
  retry_timer_.SetPeriod(rule_.retryMs);
  retry_timer_.SetAction([this] {
    if (!lines_.Empty()) Drain();
  });
}

DeviceWriter::~DeviceWriter() { StopWatching(); }

bool DeviceWriter::LinkClosed() const {
  return state_ == LinkState::Ended || (state_ == LinkState::Open && link_.descriptor() < 0);
}

bool DeviceWriter::Send(std::string bytes, SentAction onSent) {
  if (LinkClosed()) {
    LogRefused(bytes.size(), "the device link is closed");
    return false;
  }
  if (stalled_) {
    LogRefused(bytes.size(), "the device took nothing for " + Duration(rule_.stallMs));
    return false;
  }
  if (bytes.empty() && lines_.Empty()) {
    // Nothing to send and nothing before it: done now.
    if (onSent) onSent();
    return true;
  }
  // WaitingCost() never passes the bound: only a line that fits is queued.
  if (WaitingLines::CostOf(bytes.size(), onSent) > rule_.queueLimitBytes - WaitingCost()) {
    LogRefused(bytes.size(), "more than " + std::to_string(rule_.queueLimitBytes) + " bytes would wait for the device");
    return false;
  }
  // An empty line waits as a line of its own and is done with the one
  // before it.
  lines_.Push(bytes, std::move(onSent));
  // Before the link opens the lines only wait: LinkOpened starts them.
  if (state_ != LinkState::Open) return true;
  // The stall counts from the moment lines wait, or from the system's last
  // taking (Drain restarts it).
  if (stall_timer_.GetMode() == rt::Timer::Mode::Off) stall_timer_.SetMode(rt::Timer::Mode::Single);
  // Sent on the loop's next turn, together with the lines the same host
  // read brings: one call for many short lines.
  UpdateWatch(link_.descriptor());
  return true;
}

void DeviceWriter::Adopt(WaitingLines lines) {
  if (lines.Empty()) return;
  if (LinkClosed()) {
    LogWaitingRefused(lines.Count(),
                      ever_opened_ ? "the device link is closed" : "the device link ended before it opened");
    return;
  }
  const std::weak_ptr<bool> alive = alive_;
  while (!lines.Empty()) {
    WaitingLines::Line line = lines.PopFront();
    Send(std::move(line.bytes), std::move(line.action));
    // An empty line's action may run at once, and may end the writer.
    if (alive.expired()) return;
  }
}

void DeviceWriter::LinkOpened() {
  if (state_ == LinkState::Ended) return;
  state_ = LinkState::Open;
  ever_opened_ = true;
  stalled_ = false;
  if (lines_.Empty()) return;
  // What waited for the link is the device's first chance to take bytes.
  stall_timer_.SetMode(rt::Timer::Mode::Single);
  UpdateWatch(link_.descriptor());
}

void DeviceWriter::LinkEnded(const std::string& why) {
  // Lines that waited for a link that never opened were never anywhere
  // near the device: they are named as not carried out, whatever the port
  // says of its close.
  Reset(state_ == LinkState::NotOpenYet && why.empty() ? "the device link ended before it opened" : why);
  state_ = LinkState::Ended;
}

void DeviceWriter::SendWaitingNow() {
  if (!lines_.Empty()) Drain();
}

bool DeviceWriter::FinishBegunLine(int ms) {
  const int fd = link_.descriptor();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  const std::weak_ptr<bool> alive = alive_;
  while (fd >= 0 && lines_.FrontBegun()) {
    iovec rest[kPiecesPerWrite];
    const int count = lines_.Front(lines_.FrontRest(), rest, kPiecesPerWrite);
    const ssize_t n = link_.writeSome(fd, rest, count);
    if (n > 0) {
      if (!Took(static_cast<size_t>(n), alive)) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd waiter{fd, POLLOUT, 0};
    ::poll(&waiter, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
  return true;
}

bool DeviceWriter::Took(size_t bytes, const std::weak_ptr<bool>& alive) {
  for (;;) {
    bytes -= lines_.TakeFromFront(bytes);
    if (!lines_.FrontDone()) break;
    const SentAction on_sent = lines_.PopFrontAction();
    if (on_sent) {
      on_sent();
      if (alive.expired()) return false;
    }
  }
  return true;
}

void DeviceWriter::Reset(const std::string& why) {
  if (!why.empty() && !lines_.Empty()) LogWaitingRefused(lines_.Count(), why);
  lines_.Clear();
  stalled_ = false;
  stall_timer_.SetMode(rt::Timer::Mode::Off);
  retry_timer_.SetMode(rt::Timer::Mode::Off);
  StopWatching();
}

void DeviceWriter::Drain() {
  // An action run from here may come back with a line: it waits its turn.
  if (draining_ || state_ != LinkState::Open) return;
  const int fd = link_.descriptor();
  if (fd < 0) {
    LinkEnded();
    return;
  }
  draining_ = true;
  const std::weak_ptr<bool> alive = alive_;
  bool took = false;
  int broken = 0;
  while (!lines_.Empty()) {
    // The waiting lines go out together, as many as one call takes.
    iovec pieces[kPiecesPerWrite];
    size_t most = rule_.mostBytesPerWrite == 0 ? SIZE_MAX : rule_.mostBytesPerWrite;
    if (link_.room) most = std::min(most, link_.room(fd));
    // The system holds its share: the next try comes from the retry timer,
    // not from a readiness that would wake the loop at once.
    held_back_ = most == 0;
    if (held_back_) break;
    const int count = lines_.Front(most, pieces, kPiecesPerWrite);
    if (count == 0) {
      // Only empty lines wait: they are done with what went before them.
      if (!Took(0, alive)) return;
      continue;
    }
    const ssize_t n = link_.writeSome(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      broken = n < 0 ? errno : EIO;
      break;
    }
    took = true;
    if (!Took(static_cast<size_t>(n), alive)) return;
  }
  draining_ = false;
  if (broken != 0) {
    // Nothing waiting can reach this link any more; the port hears why.
    Reset();
    if (on_broken_) on_broken_(broken);
    return;
  }
  if (took) stalled_ = false;
  if (lines_.Empty()) {
    stall_timer_.SetMode(rt::Timer::Mode::Off);
  } else if (took) {
    stall_timer_.SetMode(rt::Timer::Mode::Single);  // counts from this taking
  }
  const bool retries = rule_.retryMs > 0 && !lines_.Empty();
  if (!retries) {
    retry_timer_.SetMode(rt::Timer::Mode::Off);
  } else if (retry_timer_.GetMode() == rt::Timer::Mode::Off) {
    retry_timer_.SetMode(rt::Timer::Mode::Multiple);
  }
  UpdateWatch(link_.descriptor());
}

void DeviceWriter::OnReady(short /*revents*/) {
  if (lines_.Empty()) {
    // Room again after a stall (or the link's end, which its own watch
    // reports): the device takes bytes, so new lines may wait again.
    stalled_ = false;
    StopWatching();
    return;
  }
  Drain();
}

void DeviceWriter::OnStall() {
  if (lines_.Empty()) return;
  // One more try first: a device that read since the last one is not
  // stalled, whether or not the system signalled its room.
  Drain();
  if (lines_.Empty() || stall_timer_.GetMode() != rt::Timer::Mode::Off) return;
  stalled_ = true;
  retry_timer_.SetMode(rt::Timer::Mode::Off);
  // A started line keeps its place: its rest goes once the device reads.
  lines_.DropUnbegun(
      [this](size_t bytes) { LogRefused(bytes, "the device took nothing for " + Duration(rule_.stallMs)); });
  UpdateWatch(link_.descriptor());
}

void DeviceWriter::UpdateWatch(int fd) {
  const bool wanted = fd >= 0 && ((!lines_.Empty() && !(held_back_ && rule_.retryMs > 0)) || stalled_);
  if (!wanted || (watch_ != 0 && watched_fd_ != fd)) StopWatching();
  if (!wanted || watch_ != 0) return;
  watched_fd_ = fd;
  watch_ = rt::EventLoop::Instance().AddWatch(fd, POLLOUT, [this](short revents) { OnReady(revents); });
}

void DeviceWriter::StopWatching() {
  if (watch_ != 0) rt::EventLoop::Instance().RemoveWatch(watch_);
  watch_ = 0;
  watched_fd_ = -1;
}

void DeviceWriter::LogRefused(size_t bytes, const std::string& why) const {
  LogLineRefused(line_prefix_, bytes, why);
}

void DeviceWriter::LogWaitingRefused(size_t count, const std::string& why) const {
  QuillardSupport::LogToHost(line_prefix_ + " write refused: " + why + "; " + std::to_string(count) +
                                 (count == 1 ? " waiting line is" : " waiting lines are") + " not carried out",
                             4);
}

}  // namespace ports
