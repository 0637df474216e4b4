#include "cdrivers/common/host_watch.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <string_view>

#include "cdrivers/common/driver_loop.h"
#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/skeleton.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<HostInbox>& Installed() {
  static std::unique_ptr<HostInbox> inbox;
  return inbox;
}

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

[[noreturn]] void EndOnTooLong(int fd) {
  DrainHostStream(fd, HostInbox::kLongestDrop);
  LogMessage(ActiveProfile().tooLongText, kLogError);
  EndDriver(0);
}

[[noreturn]] void EndOnLoss(HostRead outcome) {
  const DriverProfile& profile = ActiveProfile();
  if (outcome == HostRead::kClosed) EndDriver(profile.hostClosed);
  EndDriver(profile.hostReadFailed.value_or(profile.hostClosed), -1);
}

[[noreturn]] void EndOnQuit(HostPacket& packet) {
  LogHostPacket(packet);
  HandleSharedCCM(packet);
  // The shared handling ends the driver on a quit; should it ever not, the
  // host still asked for the end.
  EndDriver(0);
}

bool Readable(int fd) {
  pollfd waiter{fd, POLLIN, 0};
  return poll(&waiter, 1, 0) > 0 && (waiter.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

bool IsHostQuit(const HostPacket& packet) {
  if (!packet.IsCCM() || packet.Command() != 'Q') return false;
  const std::string_view shared = ActiveProfile().sharedCcm;
  return shared.find('Q') != std::string_view::npos;
}

void LogHostPacket(const HostPacket& packet) {
  if (ActiveProfile().logHostMessages) LogDebug("Message from the UM");
  HexDump(packet.bytes.data(), packet.length);
}

void HostInbox::ReadAvailable(int fd) {
  while (HasRoom() && Readable(fd)) {
    const HostRead outcome = assembler_.ReadFrom(fd);
    switch (outcome) {
      case HostRead::kPacket:
        partialSince_.reset();
        Hold(assembler_.Packet());
        break;
      case HostRead::kPartial:
        if (!partialSince_) partialSince_ = Clock::now();
        return;
      case HostRead::kBadLength:
        EndOnTooLong(fd);
      case HostRead::kClosed:
      case HostRead::kFailed:
        EndOnLoss(outcome);
    }
  }
}

void HostInbox::Hold(const HostPacket& packet) {
  if (IsHostQuit(packet)) {
    // The commands held before it are dropped unanswered with the driver.
    HostPacket quit = packet;
    EndOnQuit(quit);
  }
  held_.push_back(packet);
}

void HostInbox::OnTime(int fd) {
  const auto limit = ActiveProfile().incompleteHostPacketEndsAfter;
  if (limit && partialSince_ && assembler_.HasPartialPacket() && Clock::now() >= *partialSince_ + *limit) {
    LogMessage("UM PACKET INCOMPLETE", kLogError);
    EndDriver(0);
  }
  if (!HasRoom()) LookForQuit(fd);
}

void HostInbox::LookForQuit(int fd) {
  // A host that left after what it sent still has those bytes unread, so
  // a read would find them and not the end: the socket tells that it closed.
  pollfd closed{fd, POLLRDHUP, 0};
  if (poll(&closed, 1, 0) > 0 && (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    EndOnLoss(HostRead::kClosed);
  }
  if (ahead_.Consumed() < assembler_.Consumed()) {
    // The inbox has read past the look: it goes on from where the inbox is.
    ahead_ = assembler_;
  }
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) EndOnLoss(HostRead::kFailed);
  const std::uint64_t lookedAt = ahead_.Consumed() - assembler_.Consumed();
  if (waiting <= 0 || static_cast<std::uint64_t>(waiting) <= lookedAt) return;
  // Everything the socket holds: the kernel bounds it by the socket's
  // receive buffer.
  unread_.resize(static_cast<std::size_t>(waiting));
  ssize_t got;
  do {
    got = recv(fd, unread_.data(), unread_.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got == 0) EndOnLoss(HostRead::kClosed);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    EndOnLoss(HostRead::kFailed);
  }
  auto at = static_cast<std::size_t>(lookedAt);
  while (at < static_cast<std::size_t>(got)) {
    std::size_t taken = 0;
    const HostRead outcome = ahead_.Add(unread_.data() + at, static_cast<std::size_t>(got) - at, taken);
    at += taken;
    // A refused length byte ends the driver when the inbox reaches it, and
    // nothing past it can be cut into packets: it ends the driver now, so
    // that neither it nor a quit behind it waits for the commands ahead.
    if (outcome == HostRead::kBadLength) EndOnTooLong(fd);
    if (outcome == HostRead::kPacket && IsHostQuit(ahead_.Packet())) EndOnQuit(ahead_.Packet());
  }
}

HostPacket HostInbox::Take() {
  HostPacket packet = held_.front();
  held_.pop_front();
  return packet;
}

std::optional<HostInbox::Clock::time_point> HostInbox::WakeUp() const {
  std::optional<Clock::time_point> wake;
  const auto limit = ActiveProfile().incompleteHostPacketEndsAfter;
  if (limit && partialSince_ && assembler_.HasPartialPacket()) wake = *partialSince_ + *limit;
  if (!HasRoom()) {
    // The socket is not waited on while the inbox is full: bytes that come
    // meanwhile are looked at on this beat.
    const auto look = Clock::now() + kFullInboxLook;
    if (!wake || look < *wake) wake = look;
  }
  return wake;
}

HostInbox& TheHostInbox() {
  if (!Installed()) ResetHostInbox();
  return *Installed();
}

void ResetHostInbox() { Installed() = std::make_unique<HostInbox>(ActiveProfile().longestHostPacket); }

namespace {

// `lookOnly`: one look at device and host, whatever the deadline says.
DeviceWait WaitWatchingHost(int fd, short events, Clock::time_point deadline, bool lookOnly) {
  HostInbox& inbox = TheHostInbox();
  for (;;) {
    const int host = PCT.hostFd.get();
    Clock::time_point wakeAt = deadline;
    if (const auto inboxWake = inbox.WakeUp()) wakeAt = std::min(wakeAt, *inboxWake);
    std::array<pollfd, 2> waiters{{{fd, events, 0}, {inbox.HasRoom() ? host : -1, POLLIN, 0}}};
    const int polled = poll(waiters.data(), waiters.size(), lookOnly ? 0 : MillisecondsUntil(wakeAt));
    if (polled < 0) {
      if (errno == EINTR) continue;
      return DeviceWait{DeviceWaitEnd::kFailed, 0};
    }
    // The host first: a quit or the host's loss ends the driver before the
    // device is looked at.
    if ((waiters[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) inbox.ReadAvailable(host);
    if (host >= 0) inbox.OnTime(host);
    const bool deviceReady = waiters[0].revents != 0;
    // Bytes the wait's caller reads are the device's as much as those the
    // loop reads: its idle job counts from them.
    if ((waiters[0].revents & POLLIN) != 0) NoteDeviceSpoke();
    if (lookOnly) return deviceReady ? DeviceWait{DeviceWaitEnd::kReady, waiters[0].revents} : DeviceWait{};
    // Past the deadline the wait is over, whatever the device has ready.
    if (Clock::now() >= deadline) return DeviceWait{DeviceWaitEnd::kTimedOut, 0};
    if (deviceReady) return DeviceWait{DeviceWaitEnd::kReady, waiters[0].revents};
  }
}

}  // namespace

DeviceWait WaitOnDevice(int fd, short events, Clock::time_point deadline) {
  return WaitWatchingHost(fd, events, deadline, false);
}

DeviceWait WaitOnDevice(int fd, short events, std::chrono::milliseconds timeout) {
  return WaitOnDevice(fd, events, Clock::now() + timeout);
}

DeviceWait LookAtDevice(int fd, short events) { return WaitWatchingHost(fd, events, Clock::now(), true); }

void PauseWatchingHost(std::chrono::milliseconds pause) { WaitOnDevice(-1, 0, pause); }
