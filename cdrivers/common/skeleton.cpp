/*
 * Runs a driver from its arguments to its end: it sets the start values, connects to the host,
 * sends the greeting, lets the driver start its device and then turns the loop for good.
 * DispatchHostPacket offers CCM packets to the driver first and to the shared letters second, and
 * counts and echoes the others as the driver's answer asks. These steps share PCT and the active
 * profile, so the profile is put in place before anything else.
 */
#include "cdrivers/common/skeleton.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cdrivers/common/driver_loop.h"
#include "cdrivers/common/exit.h"
#include "cdrivers/common/host_link.h"
#include "cdrivers/common/host_watch.h"
#include "cdrivers/common/logging.h"

namespace {

// Does not return, which is why the failure cases in ConnectToHost need no break.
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
  // strncpy writes no terminator when the name fills the limit, so the next line sets it; the
  // array needs room for kInterfaceNameMax + 1 characters.
  std::strncpy(PCT.interfaceName, interfaceName != nullptr ? interfaceName : "", kInterfaceNameMax);
  PCT.interfaceName[kInterfaceNameMax] = '\0';
  const std::string greeting = BuildGreeting(ActiveProfile().tag, PCT.interfaceName);
  WriteToHost(greeting.data(), greeting.size());
}

}  // namespace

void HandleSharedCCM(HostPacket& packet) {
  const DriverProfile& profile = ActiveProfile();
  const char letter = static_cast<char>(packet.Command());
  const std::string_view shared = profile.sharedCcm;
  // The profile's list decides first: a letter with a case below is still refused when sharedCcm
  // lacks it.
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
      // Does not return, so the case cannot run on into the default.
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
  // Only the low byte fits: a status of 256 goes out as 0 and -1 as 255.
  packet.bytes[kHostCode] = static_cast<std::uint8_t>(status & 0xFF);
  const auto echo = packet.Echo();
  WriteToHost(echo.data(), echo.size());
}

ssize_t iCDriver::ReadDevice(int fd, std::uint8_t* buffer, std::size_t size) {
  ssize_t got;
  // A signal that interrupts the read is no failure of the device, so the read is repeated; the
  // end of the stream (0) and other errors go to the caller.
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
  // Taken after Initialise, so a PingTime changed there counts here.
  PCT.selectTimeout = timeval{PingTime, 0};

  // argc counts the program name too: with a minimum of 3, argc must be at least 4, which makes
  // argv[3] below a real argument.
  if (argc - 1 < profile.minArguments) {
    std::printf("Not enough arguments.  I give up. \n");
    EndDriver(1);
  }

  ConnectToHost(argv[2], argv[3]);
  Greet(argc > 4 ? argv[4] : nullptr);
  driver.Start(argc, argv);

  DriverLoop loop(driver);
  for (;;) loop.Turn();
}
