// The process-wide state every C driver shares: the port control table and
// the few globals the logging and loop routines read. The device itself is
// the running DeviceBackend (running_device.h). A driver keeps the
// state of its own device protocol in a record of its own beside PCT.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "runtime/unique_fd.h"

struct PortControlTable {
  // The connected host socket; every packet to the host goes here.
  rt::UniqueFd hostFd;
  // 0 at start; 3 once the device is ready.
  short portState = 0;
  // 1 after CCM "M", 0 after "A": host commands are not sent to the device.
  std::uint8_t monitorMode = 0;
  // Toggled by CCM "D"; LogDebug and HexDump act only while it is 1.
  std::uint8_t debugMode = 0;
  // Count-down of silent periods before the device is reported as mute.
  short pingCount = 0;
  // Host packets handed to the device and echoed.
  int commandCount = 0;
  // Interface name from the command line: at most 15 characters.
  char interfaceName[16] = {};
  // The time-out of the current wait on device and host.
  timeval selectTimeout{};
};

inline constexpr std::size_t kInterfaceNameMax = 15;

extern PortControlTable PCT;
// Seconds of silence before a driver pings its device.
extern int PingTime;
// Shown at the end of every hex dump of drivers whose profile asks for it.
extern int debugVal;
// Time of day read by the last HexDump.
extern timeval tStamp;
