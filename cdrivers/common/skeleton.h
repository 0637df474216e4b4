// The frame every C driver shares: arguments, the host connection and its
// greeting, the wait on device and host, reading host packets, the CCM
// letters all drivers answer and the echo of every other packet.
//
// A driver is a DriverProfile (its words, limits and exit codes) plus an
// iCDriver (its device routines); its main() is one call of RunCDriver.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/host_packet.h"
#include "cdrivers/common/port_control.h"

// ReadDevice's answer when the read brought the driver news of its own
// (a USB device that left, say) and no device bytes to serve.
inline constexpr ssize_t kNothingRead = -2;

class iCDriver {
 public:
  virtual ~iCDriver() = default;

  // Start values of the driver's own state, set before the arguments are
  // checked.
  virtual void Initialise() {}
  // Runs after the greeting: opens the device, starts it and logs
  // "Ready !". A driver that cannot open its device logs why and ends the
  // program itself (EndDriver).
  virtual void Start(int argc, char** argv) = 0;
  // Closes the device; called by every exit path that closes it, so it
  // must be harmless when the device is closed already.
  virtual void CloseDevice() = 0;
  // The descriptor the loop waits on besides the host socket.
  virtual int DeviceDescriptor() const { return PCT.deviceFd.get(); }

  // The time-out of the next wait (the ping period as a rule).
  virtual timeval SelectTimeout() { return timeval{PingTime, 0}; }
  // Runs at the start of every turn of the loop.
  virtual void BeforeWait() {}
  // The wait timed out: nothing came from device or host.
  virtual void Idle() {}
  // Reads the device descriptor once: the bytes read, 0 at the end of the
  // stream, -1 on a failure, or kNothingRead. The default is one read(2).
  virtual ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size);
  // Bytes read from the device descriptor (already dumped).
  virtual void DeviceInput(const std::uint8_t* bytes, std::size_t count) = 0;
  // A host packet without the CCM flag; the result goes into byte 7 of the
  // echo.
  virtual int Send(HostPacket& packet) = 0;
  // A CCM packet: answers whether the driver took the letter. Letters it
  // does not take go to the skeleton's shared ones (profile.sharedCcm) or
  // are logged as unimplemented.
  virtual bool HandleCCM(HostPacket& packet) { return false; }
};

// The whole driver: start-up, then the loop until one of the exit paths
// ends the process. Returns (with 0, for main to return) only when the host
// stream can no longer be cut into packets: a length byte that is refused,
// or a packet whose rest does not come in time.
int RunCDriver(const DriverProfile& profile, iCDriver& driver, int argc, char** argv);

// The shared CCM letters, for drivers that answer a letter first and then
// want the skeleton's handling as well.
void HandleSharedCCM(HostPacket& packet);

// Handles one host packet that was read whole: CCM dispatch, or the driver's
// send routine and the echo.
void DispatchHostPacket(iCDriver& driver, HostPacket& packet);
