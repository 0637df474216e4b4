#include "ports/device_writer.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "hostlink/quillard_support.h"

namespace ports {
namespace {

// How often what the system holds is looked at once every byte is handed
// over: no event tells when a line has transmitted its bytes.
constexpr int kHeldCheckMs = 10;

std::string Duration(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

rt::TimePoint Now() { return rt::EventLoop::Instance().Now(); }

}  // namespace

DeviceWriter::DeviceWriter(WriteLink link, WriteRule rule, std::string linePrefix)
    : link_(std::move(link)), rule_(rule), line_prefix_(std::move(linePrefix)) {}

DeviceWriter::Outcome DeviceWriter::Write(std::string_view bytes) {
  const int fd = link_.descriptor();
  if (fd < 0) return Outcome::Abandoned;
  if (bytes.empty()) return Outcome::Sent;
  NoteProgress(fd);
  if (!Holding(fd)) {
    last_progress_ = Now();  // an idle link is not stalled
  } else if (Stalled()) {
    // The device still takes nothing of what a given-up write left in the
    // system: this one would only wait out the same stall again.
    LogGivenUp(bytes.size());
    return Outcome::GivenUp;
  }
  if (bytes.size() > rule_.queueLimitBytes) {
    QuillardSupport::LogToHost(line_prefix_ + " write refused: " + std::to_string(bytes.size()) +
                                   " bytes would make more than " + std::to_string(rule_.queueLimitBytes) +
                                   " bytes wait for the device",
                               4);
    return Outcome::Refused;
  }

  const std::uint64_t end = handed_ + bytes.size();
  std::string_view rest = bytes;
  const rt::BlockingWatch host = QuillardSupport::HostWatchWhileBlocked();
  for (;;) {
    if (!Push(fd, rest)) return Outcome::Broken;
    NoteProgress(fd);
    if (delivered_ >= end) return Outcome::Sent;
    if (host.giveUp && host.giveUp()) return Outcome::Abandoned;
    if (Stalled()) {
      GiveUp(fd);
      LogGivenUp(bytes.size());
      return Outcome::GivenUp;
    }
    pollfd watched[2] = {{fd, static_cast<short>(rest.empty() ? 0 : POLLOUT), 0}, {host.fd, POLLIN, 0}};
    const int wait_ms = rest.empty() ? std::min(kHeldCheckMs, MillisecondsToStall()) : MillisecondsToStall();
    if (::poll(watched, host.fd >= 0 ? 2 : 1, wait_ms) < 0 && errno != EINTR) {
      broken_code_ = errno;
      return Outcome::Broken;
    }
    if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      broken_code_ = EIO;
      return Outcome::Broken;
    }
    if (host.fd >= 0 && watched[1].revents != 0 && host.onReady) host.onReady();
  }
}

void DeviceWriter::Reset() {
  handed_ = 0;
  delivered_ = 0;
  broken_code_ = 0;
}

bool DeviceWriter::Push(int fd, std::string_view& rest) {
  while (!rest.empty()) {
    const ssize_t n = link_.writeSome(fd, rest);
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      handed_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    broken_code_ = n < 0 ? errno : EIO;
    return false;
  }
  return true;
}

void DeviceWriter::NoteProgress(int fd) {
  const std::uint64_t held = link_.held(fd);
  const std::uint64_t delivered = handed_ - std::min(held, handed_);
  if (delivered <= delivered_) return;
  delivered_ = delivered;
  last_progress_ = Now();
}

bool DeviceWriter::Stalled() const { return Now() - last_progress_ >= std::chrono::milliseconds(rule_.stallMs); }

int DeviceWriter::MillisecondsToStall() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(last_progress_ +
                                                                 std::chrono::milliseconds(rule_.stallMs) - Now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
}

void DeviceWriter::GiveUp(int fd) {
  if (!link_.dropHeld) return;
  link_.dropHeld(fd);
  // What the system dropped never reaches the device; it counts as gone.
  delivered_ = handed_;
}

void DeviceWriter::LogGivenUp(size_t bytes) const {
  QuillardSupport::LogToHost(line_prefix_ + " write given up: the device took nothing for " +
                                 Duration(rule_.stallMs) + ", " + std::to_string(bytes) + " bytes not sent whole",
                             4);
}

}  // namespace ports
