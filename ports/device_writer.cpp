#include "ports/device_writer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "hostlink/globals.h"
#include "hostlink/quillard_support.h"

namespace ports {
namespace {

// How often what the system holds is looked at while a write waits: no
// event tells when a line has transmitted its bytes.
constexpr int kTickMs = 10;

std::string Duration(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

}  // namespace

DeviceWriter::DeviceWriter(WriteLink link, WriteRule rule, std::string linePrefix)
    : link_(std::move(link)), rule_(rule), line_prefix_(std::move(linePrefix)) {
  tick_.SetAction([this] { OnTick(); });
  tick_.SetPeriod(kTickMs);
}

DeviceWriter::~DeviceWriter() {
  *alive_ = false;
  StopWatching();
}

DeviceWriter::Outcome DeviceWriter::Write(std::string_view bytes) {
  const int fd = link_.descriptor();
  if (fd < 0) return Outcome::Abandoned;
  if (bytes.empty()) return Outcome::Sent;
  NoteProgress(fd);
  if (!OnItsWay(fd)) {
    last_progress_ = rt::EventLoop::Instance().Now();  // an idle link is not stalled
  } else if (Stalled()) {
    // The device has taken nothing for the rule's time and still does not:
    // this write would only wait out the same stall again.
    GiveUp(fd);
    LogGivenUp(bytes.size());
    return Outcome::GivenUp;
  }
  if (queue_.size() + bytes.size() > rule_.queueLimitBytes) {
    QuillardSupport::LogToHost(line_prefix_ + " write refused: " + std::to_string(bytes.size()) +
                                   " bytes would make more than " + std::to_string(rule_.queueLimitBytes) +
                                   " bytes wait for the device",
                               4);
    return Outcome::Refused;
  }

  queue_.append(bytes);
  const std::uint64_t end = handed_ + queue_.size();
  const std::uint64_t give_ups = give_ups_;
  const std::uint64_t resets = resets_;
  std::weak_ptr<bool> alive = alive_;
  if (!Push(fd)) return Outcome::Broken;
  NoteProgress(fd);
  if (delivered_ < end) {
    Watch(fd);
    rt::DoEventsUntil([&] {
      return alive.expired() || delivered_ >= end || give_ups_ != give_ups || resets_ != resets ||
             broken_code_ != 0 || Globals::DoQuit;
    });
    if (alive.expired()) return Outcome::Abandoned;
  }
  if (delivered_ >= end) return Outcome::Sent;
  if (resets_ != resets) return Outcome::Abandoned;
  if (broken_code_ != 0) return Outcome::Broken;
  if (give_ups_ != give_ups) {
    LogGivenUp(bytes.size());
    return Outcome::GivenUp;
  }
  return Outcome::Abandoned;  // the driver is ending
}

void DeviceWriter::Reset() {
  StopWatching();
  queue_.clear();
  handed_ = 0;
  delivered_ = 0;
  broken_code_ = 0;
  ++resets_;
}

bool DeviceWriter::Push(int fd) {
  while (!queue_.empty()) {
    const ssize_t n = link_.writeSome(fd, queue_);
    if (n > 0) {
      queue_.erase(0, static_cast<size_t>(n));
      handed_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    broken_code_ = n < 0 ? errno : EIO;
    queue_.clear();
    StopWatching();
    return false;
  }
  return true;
}

void DeviceWriter::NoteProgress(int fd) {
  const std::uint64_t held = link_.held(fd);
  const std::uint64_t delivered = handed_ - std::min(held, handed_);
  if (delivered <= delivered_) return;
  delivered_ = delivered;
  last_progress_ = rt::EventLoop::Instance().Now();
}

bool DeviceWriter::OnItsWay(int fd) const { return !queue_.empty() || link_.held(fd) > 0; }

bool DeviceWriter::Stalled() const {
  return rt::EventLoop::Instance().Now() - last_progress_ >= std::chrono::milliseconds(rule_.stallMs);
}

void DeviceWriter::GiveUp(int fd) {
  queue_.clear();
  if (link_.dropHeld) {
    link_.dropHeld(fd);
    // What the system dropped never reaches the device; it counts as gone.
    delivered_ = handed_;
  }
  ++give_ups_;
  StopWatching();
}

void DeviceWriter::LogGivenUp(size_t bytes) const {
  QuillardSupport::LogToHost(line_prefix_ + " write given up: the device took nothing for " +
                                 Duration(rule_.stallMs) + ", " + std::to_string(bytes) + " bytes not sent whole",
                             4);
}

void DeviceWriter::Watch(int fd) {
  if (tick_.GetMode() == rt::Timer::Mode::Off) tick_.SetMode(rt::Timer::Mode::Multiple);
  if (queue_.empty()) {
    StopWatchingDescriptor();
    return;
  }
  if (watch_ != 0 && watched_fd_ == fd) return;
  StopWatchingDescriptor();
  std::weak_ptr<bool> alive = alive_;
  watch_ = rt::EventLoop::Instance().AddWatch(fd, POLLOUT, [this, alive](short) {
    if (alive.expired() || !*alive.lock()) return;
    OnWritable();
  });
  watched_fd_ = fd;
}

void DeviceWriter::StopWatchingDescriptor() {
  if (watch_ != 0) rt::EventLoop::Instance().RemoveWatch(watch_);
  watch_ = 0;
  watched_fd_ = -1;
}

void DeviceWriter::StopWatching() {
  StopWatchingDescriptor();
  tick_.SetMode(rt::Timer::Mode::Off);
}

void DeviceWriter::OnWritable() {
  const int fd = link_.descriptor();
  if (fd < 0 || fd != watched_fd_) {
    StopWatching();
    return;
  }
  if (!Push(fd)) return;
  NoteProgress(fd);
  // Nothing more to hand over: the tick looks at what the system holds.
  if (queue_.empty()) StopWatchingDescriptor();
}

void DeviceWriter::OnTick() {
  const int fd = link_.descriptor();
  if (fd < 0) {
    StopWatching();
    return;
  }
  NoteProgress(fd);
  if (!OnItsWay(fd)) {
    StopWatching();
    return;
  }
  if (Stalled()) GiveUp(fd);
}

}  // namespace ports
