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
#include "cdrivers/common/host_packet_assembler.h"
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

// The host packet waiting to be completed across turns.
HostPacketAssembler& Assembler() {
  static HostPacketAssembler assembler(ActiveProfile().longestHostPacket);
  return assembler;
}

// Reads from the host what is there; answers the outcome and, for a whole
// packet, where it is.
HostRead ReadFromHost(HostPacket*& packet) {
  const DriverProfile& profile = ActiveProfile();
  if (profile.incompleteHostPacketEndsAfter) {
    static HostPacket whole;
    packet = &whole;
    return ReadHostPacket(PCT.hostFd.get(), whole, profile.longestHostPacket,
                          *profile.incompleteHostPacketEndsAfter);
  }
  packet = &Assembler().Packet();
  return Assembler().ReadFrom(PCT.hostFd.get());
}

// Answers false when the driver must leave its loop and return from main.
bool ServeHost(iCDriver& driver) {
  const DriverProfile& profile = ActiveProfile();
  HostPacket* packet = nullptr;
  switch (ReadFromHost(packet)) {
    case HostRead::kPacket:
      break;
    case HostRead::kPartial:
      return true;
    case HostRead::kClosed:
      EndDriver(profile.hostClosed);
    case HostRead::kFailed:
      EndDriver(profile.hostReadFailed.value_or(profile.hostClosed), -1);
    case HostRead::kBadLength:
      DrainHostStream(PCT.hostFd.get());
      LogMessage(profile.tooLongText, kLogError);
      return false;
    case HostRead::kIncomplete:
      LogMessage("UM PACKET INCOMPLETE", kLogError);
      return false;
  }
  if (profile.logHostMessages) LogDebug("Message from the UM");
  HexDump(packet->bytes.data(), packet->length);
  DispatchHostPacket(driver, *packet);
  return true;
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

  for (;;) {
    driver.BeforeWait();
    PCT.selectTimeout = driver.SelectTimeout();
    const int deviceFd = driver.DeviceDescriptor();
    // A host left out of the turn is not waited on: poll skips a negative
    // descriptor.
    const int hostFd = driver.WaitsOnHost() ? PCT.hostFd.get() : -1;
    std::array<pollfd, 2> waiters{{{deviceFd, POLLIN, 0}, {hostFd, POLLIN, 0}}};
    const int ready = poll(waiters.data(), waiters.size(), TimeoutMilliseconds(PCT.selectTimeout));
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndDriver(profile.waitFailed, ready);
    }
    if (ready == 0) {
      driver.Idle();
      continue;
    }
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    // The device is served first, one read's worth, then the host in the
    // same turn: a device that sends without pause must not keep the host's
    // commands (a quit among them) waiting behind it.
    // The driver is asked again whether it takes the host now, since the
    // device's input may have changed its mind.
    const bool deviceReady = (waiters[0].revents & kReadable) != 0;
    const bool hostReady = (waiters[1].revents & kReadable) != 0;
    if (deviceReady) ServeDevice(driver, deviceFd);
    if (hostReady && (!deviceReady || driver.WaitsOnHost())) {
      if (!ServeHost(driver)) return 0;
    }
    if (!deviceReady && !hostReady) {
      if (profile.neitherReadyEnds) EndDriver(profile.neitherReady);
      LogEndText(profile.neitherReady.text);
    }
  }
}
