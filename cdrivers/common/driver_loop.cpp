#include "cdrivers/common/driver_loop.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"
#include "cdrivers/common/port_control.h"

namespace {

using Clock = DriverLoop::Clock;

Clock::time_point& LastSpoke() {
  static Clock::time_point last;
  return last;
}

Clock::duration PeriodOf(const timeval& timeout) {
  const auto period = std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec);
  return std::clamp<Clock::duration>(period, Clock::duration::zero(), std::chrono::hours(24));
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// Reads the device once and hands the bytes on.
void ServeDevice(iCDriver& driver, int fd) {
  static std::array<std::uint8_t, kMaxDeviceRead> received;
  received.fill(0);
  const std::size_t wanted = std::min(ActiveProfile().deviceReadSize, received.size());
  const ssize_t got = driver.ReadDevice(fd, received.data(), wanted);
  if (got == kNothingRead) return;
  // A failed read (a serial adapter that went away reports EIO) ends the
  // device link just like the end of the stream.
  if (got <= 0) {
    driver.DeviceLost();
    EndDriver(ActiveProfile().deviceEnded);
  }
  if (ActiveProfile().handsDeviceBytesSingly) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      HexDump(&received[i], 1);
      driver.DeviceInput(&received[i], 1);
    }
  } else {
    HexDump(received.data(), static_cast<std::size_t>(got));
    driver.DeviceInput(received.data(), static_cast<std::size_t>(got));
  }
  NoteDeviceSpoke();
  if (const auto restart = ActiveProfile().pingCountAfterDeviceInput) PCT.pingCount = *restart;
}

// Serves the oldest packet the host inbox holds.
void ServeHeldHostPacket(iCDriver& driver) {
  HostPacket packet = TheHostInbox().Take();
  LogHostPacket(packet);
  DispatchHostPacket(driver, packet);
}

void LogEndText(const char* text) {
  if (text != nullptr) LogMessage(text, kLogError);
}

}  // namespace

void NoteDeviceSpoke() { LastSpoke() = Clock::now(); }

Clock::time_point DeviceLastSpoke() { return LastSpoke(); }

Clock::time_point DriverLoop::IdleDue() {
  return std::max(lastIdle_, DeviceLastSpoke()) + PeriodOf(driver_.SelectTimeout());
}

void DriverLoop::Turn() {
  const DriverProfile& profile = ActiveProfile();
  HostInbox& inbox = TheHostInbox();
  driver_.BeforeWait();
  PCT.selectTimeout = driver_.SelectTimeout();
  const int deviceFd = driver_.DeviceDescriptor();
  // Packets the host sent during a device wait are served first, one a
  // turn, before the host is read again; the host is read meanwhile only
  // into the inbox, so the order stays the host's. A driver that does not
  // take the host now (WaitsOnHost) leaves them held; the host is still
  // read, so that a quit or the host's loss is acted on at once.
  const bool serveHeld = inbox.HasPacket() && driver_.WaitsOnHost();
  const int hostFd = inbox.HasRoom() ? PCT.hostFd.get() : -1;
  std::array<pollfd, 2> waiters{{{deviceFd, POLLIN, 0}, {hostFd, POLLIN, 0}}};
  // The wait ends when the idle job is due or the inbox needs to act on
  // time, at once while held packets wait to be served.
  Clock::time_point wakeAt = IdleDue();
  if (const auto wake = inbox.WakeUp()) wakeAt = std::min(wakeAt, *wake);
  const int timeout = serveHeld ? 0 : MillisecondsUntil(wakeAt, Clock::now());
  const int ready = poll(waiters.data(), waiters.size(), timeout);
  if (ready < 0) {
    if (errno == EINTR) return;
    EndDriver(profile.waitFailed, ready);
  }
  constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
  const bool deviceReady = (waiters[0].revents & kReadable) != 0;
  const bool hostReady = (waiters[1].revents & kReadable) != 0;
  // The host is read before anything is served: a quit or the host's
  // loss ends the driver before the device or a held command is served.
  if (hostReady) inbox.ReadAvailable(PCT.hostFd.get());
  inbox.OnTime(PCT.hostFd.get());
  if (ready > 0 && !deviceReady && !hostReady) {
    if (profile.neitherReadyEnds) EndDriver(profile.neitherReady);
    LogEndText(profile.neitherReady.text);
  }
  // The device is served first, one read's worth, then one host packet
  // in the same turn: a device that sends without pause must not keep
  // the host's commands waiting behind it.
  if (deviceReady) ServeDevice(driver_, deviceFd);
  // The driver is asked again whether it takes the host now, since the
  // device's input may have changed its mind.
  if (inbox.HasPacket() && driver_.WaitsOnHost()) ServeHeldHostPacket(driver_);
  // Due by the clock, however busy the host keeps the loop. The period is
  // asked for again: a command just served may have changed it.
  if (Clock::now() >= IdleDue()) {
    driver_.Idle();
    lastIdle_ = Clock::now();
  }
}
