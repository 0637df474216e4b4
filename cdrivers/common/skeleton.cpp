#include "cdrivers/common/skeleton.h"

#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"

namespace {

[[noreturn]] void ReportHostLinkFailure(const HostLinkFailure& failure) {
  const DriverProfile& profile = ActiveProfile();
  if (profile.systemLogIdent != nullptr) {
    LogToSystem(LOG_ALERT, failure.text);
  } else {
    std::printf("%s\n", failure.text);
  }
  EndDriver(failure.status);
}

void ConnectToHost(const char* address, const char* port) {
  const DriverProfile& profile = ActiveProfile();
  ConnectResult link = ConnectTcp(address, port);
  switch (link.error) {
    case ConnectError::kNone: break;
    case ConnectError::kSocket: ReportHostLinkFailure(profile.socketFailure);
    case ConnectError::kResolve: ReportHostLinkFailure(profile.resolveFailure);
    case ConnectError::kConnect: ReportHostLinkFailure(profile.connectFailure);
  }
  PCT.hostFd = std::move(link.fd);
}

void Greet(const char* interfaceName) {
  std::strncpy(PCT.interfaceName, interfaceName != nullptr ? interfaceName : "", kInterfaceNameMax);
  PCT.interfaceName[kInterfaceNameMax] = '\0';
  const std::string greeting = BuildGreeting(ActiveProfile().tag, PCT.interfaceName);
  WriteToHost(greeting.data(), greeting.size());
}

void LogEndText(const char* text) {
  if (text != nullptr) LogMessage(text, kLogError);
}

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
  if (const auto restart = ActiveProfile().pingCountAfterDeviceInput) PCT.pingCount = *restart;
}

int TimeoutMilliseconds(const timeval& timeout) {
  const long long ms = static_cast<long long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000;
  return static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000));
}

// Serves the oldest packet the host inbox holds.
void ServeHeldHostPacket(iCDriver& driver) {
  HostPacket packet = TheHostInbox().Take();
  LogHostPacket(packet);
  DispatchHostPacket(driver, packet);
}

// The time-out of this turn's wait: the driver's, shortened to wake the
// host inbox when it needs to act on time, or none at all while held
// packets wait to be served.
int TurnTimeoutMilliseconds(const timeval& driverTimeout, bool serveHeld) {
  if (serveHeld) return 0;
  int timeout = TimeoutMilliseconds(driverTimeout);
  if (const auto wake = TheHostInbox().WakeUp()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - std::chrono::steady_clock::now());
    timeout = static_cast<int>(std::min<long long>(timeout, std::max<long long>(left.count(), 0)));
  }
  return timeout;
}

}  // namespace

void HandleSharedCCM(HostPacket& packet) {
  const DriverProfile& profile = ActiveProfile();
  const char letter = static_cast<char>(packet.Command());
  const std::string_view shared = profile.sharedCcm;
  if (letter == '\0' || shared.find(letter) == std::string_view::npos) {
    LogMessage(" Unimplemented CCM command--No Action", kLogError);
    return;
  }
  switch (letter) {
    case 'A':
      PCT.monitorMode = 0;
      LogMessage(" is now in Active mode.", kLogInfo);
      break;
    case 'M':
      PCT.monitorMode = 1;
      LogMessage(" is now in Monitor mode.", kLogInfo);
      break;
    case 'D':
      if (PCT.debugMode == 0) {
        PCT.debugMode = 1;
        LogMessage("Entering Debug Mode", profile.debugOnLevel);
      } else {
        PCT.debugMode = 0;
        LogMessage("Exiting Debug Mode", kLogInfo);
      }
      break;
    case 'P':
      break;  // the host's ping: being here answers it
    case 'Q':
      LogMessage(" service function has been asked to quit.", kLogInfo);
      if (profile.quitClosesDevice) CloseRunningDevice();
      EndDriver(0);
    default:
      LogMessage(" Unimplemented CCM command--No Action", kLogError);
      break;
  }
}

void DispatchHostPacket(iCDriver& driver, HostPacket& packet) {
  if (packet.IsCCM()) {
    if (!driver.HandleCCM(packet)) HandleSharedCCM(packet);
    return;
  }
  const HostAnswer answer = driver.Send(packet);
  switch (answer.kind()) {
    case HostAnswer::Kind::kEchoNow:
      EchoHostPacket(packet, answer.status());
      ++PCT.commandCount;
      break;
    case HostAnswer::Kind::kEchoLater:
      ++PCT.commandCount;
      break;
    case HostAnswer::Kind::kNoEcho:
      break;
  }
}

void EchoHostPacket(HostPacket& packet, int status) {
  packet.bytes[kHostCode] = static_cast<std::uint8_t>(status & 0xFF);
  const auto echo = packet.Echo();
  WriteToHost(echo.data(), echo.size());
}

ssize_t iCDriver::ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int RunCDriver(const DriverProfile& profile, iCDriver& driver, int argc, char** argv) {
  UseDriverProfile(profile);
  ResetHostInbox();
  if (argc <= 1) {
    std::fputs(profile.banner, stdout);
    EndDriver(profile.bannerStatus);
  }

  PingTime = 60;
  PCT.portState = 0;
  PCT.debugMode = 0;
  PCT.monitorMode = 0;
  std::signal(SIGALRM, SIG_IGN);
  // Writes to a host or device that went away must not kill the driver; the
  // loss shows as the end of the stream on the next read.
  std::signal(SIGPIPE, SIG_IGN);
  driver.Initialise();
  PCT.selectTimeout = timeval{PingTime, 0};

  if (argc - 1 < profile.minArguments) {
    std::printf("Not enough arguments.  I give up. \n");
    EndDriver(1);
  }

  ConnectToHost(argv[2], argv[3]);
  Greet(argc > 4 ? argv[4] : nullptr);
  driver.Start(argc, argv);

  HostInbox& inbox = TheHostInbox();
  for (;;) {
    driver.BeforeWait();
    PCT.selectTimeout = driver.SelectTimeout();
    const int deviceFd = driver.DeviceDescriptor();
    // Packets the host sent during a device wait are served first, one a
    // turn, before the host is read again; the host is read meanwhile only
    // into the inbox, so the order stays the host's. A driver that does not
    // take the host now (WaitsOnHost) leaves them held; the host is still
    // read, so that a quit or the host's loss is acted on at once.
    const bool serveHeld = inbox.HasPacket() && driver.WaitsOnHost();
    const int hostFd = inbox.HasRoom() ? PCT.hostFd.get() : -1;
    std::array<pollfd, 2> waiters{{{deviceFd, POLLIN, 0}, {hostFd, POLLIN, 0}}};
    const int turnTimeout = TurnTimeoutMilliseconds(PCT.selectTimeout, serveHeld);
    const int ready = poll(waiters.data(), waiters.size(), turnTimeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndDriver(profile.waitFailed, ready);
    }
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    const bool deviceReady = (waiters[0].revents & kReadable) != 0;
    const bool hostReady = (waiters[1].revents & kReadable) != 0;
    // The host is read before anything is served: a quit or the host's
    // loss ends the driver before the device or a held command is served.
    if (hostReady) inbox.ReadAvailable(PCT.hostFd.get());
    inbox.OnTime(PCT.hostFd.get());
    if (ready == 0) {
      // A turn that only made room for held packets or woke the inbox is
      // no quiet period of the device.
      if (serveHeld) {
        ServeHeldHostPacket(driver);
      } else if (turnTimeout == TimeoutMilliseconds(PCT.selectTimeout)) {
        driver.Idle();
      }
      continue;
    }
    // The device is served first, one read's worth, then one host packet
    // in the same turn: a device that sends without pause must not keep
    // the host's commands waiting behind it.
    // The driver is asked again whether it takes the host now, since the
    // device's input may have changed its mind.
    if (deviceReady) ServeDevice(driver, deviceFd);
    if (inbox.HasPacket() && driver.WaitsOnHost()) ServeHeldHostPacket(driver);
    if (!deviceReady && !hostReady) {
      if (profile.neitherReadyEnds) EndDriver(profile.neitherReady);
      LogEndText(profile.neitherReady.text);
    }
  }
}
