// The frame every C driver shares: arguments, the host connection and its
// greeting, the wait on device and host, reading host packets, the CCM
// letters all drivers answer and the echo of every other packet.
//
// A driver is a DriverProfile (its words, limits and exit codes, built from
// its family's base in driver_profile.h) plus an iCDriver (its device
// routines); its main() is one call of RunCDriver. Its device is a
// DeviceBackend (running_device.h) that Start opens.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "cdrivers/common/driver_profile.h"
#include "cdrivers/common/host_packet.h"
#include "cdrivers/common/port_control.h"
#include "cdrivers/common/running_device.h"

// What becomes of a host packet (not a CCM one) once the driver's Send
// routine has handled it.
class HostAnswer {
 public:
  // Echoed now with the low byte of `status` in byte 7; counted.
  static HostAnswer Echo(int status) { return HostAnswer(Kind::kEchoNow, status); }
  // Counted, but not echoed now: the driver holds the packet and answers it
  // itself later (EchoHostPacket), or never.
  static HostAnswer Later() { return HostAnswer(Kind::kEchoLater, 0); }
  // Neither echoed nor counted (drivers that ignore host commands).
  static HostAnswer None() { return HostAnswer(Kind::kNoEcho, 0); }

  enum class Kind { kEchoNow, kEchoLater, kNoEcho };
  Kind kind() const { return kind_; }
  int status() const { return status_; }

 private:
  HostAnswer(Kind kind, int status) : kind_(kind), status_(status) {}
  Kind kind_;
  int status_;
};

// A period as the loop's time-outs are given (SelectTimeout).
inline timeval ToTimeval(std::chrono::microseconds period) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  return timeval{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>((period - seconds).count())};
}

// ReadDevice's answer when the read brought the driver news of its own
// (a USB device that left, say) and no device bytes to serve.
inline constexpr ssize_t kNothingRead = -2;

class iCDriver {
 public:
  virtual ~iCDriver() = default;

  // Start values of the driver's own state, set before the arguments are
  // checked.
  virtual void Initialise() {}
  // Runs after the greeting: opens the device (OpenDeviceOrEnd), starts it
  // and logs "Ready !". Every way of ending closes that device.
  virtual void Start(int argc, char** argv) = 0;
  // The descriptor the loop waits on besides the host socket.
  virtual int DeviceDescriptor() const { return RunningDevice().Descriptor(); }

  // The period of the idle job (the ping period as a rule): Idle runs
  // once the device has been silent this long, and again each period
  // while it stays silent, whatever the host sends meanwhile.
  virtual timeval SelectTimeout() { return timeval{PingTime, 0}; }
  // Runs at the start of every turn of the loop.
  virtual void BeforeWait() {}
  // Answers false to hold the host's packets in this turn: what the host
  // sends is read into the host inbox (a quit or the host's loss still
  // ends the driver at once) but not served until a turn that takes the
  // host again. In a turn where both are ready the device is served first,
  // then one host packet.
  virtual bool WaitsOnHost() { return true; }
  // The device has been silent for a period (SelectTimeout) since its
  // last byte or the last Idle (driver_loop.h).
  virtual void Idle() {}
  // Reads the device descriptor once: the bytes read, 0 at the end of the
  // stream, -1 on a failure, or kNothingRead. The default is one read(2).
  virtual ssize_t ReadDevice(int fd, std::uint8_t* buffer, std::size_t size);
  // The device stream ended (or its read failed); the driver ends right
  // after, as the profile's deviceEnded says.
  virtual void DeviceLost() {}
  // Bytes read from the device descriptor (already dumped).
  virtual void DeviceInput(const std::uint8_t* bytes, std::size_t count) = 0;
  // A host packet without the CCM flag.
  virtual HostAnswer Send(HostPacket& packet) = 0;
  // A CCM packet: answers whether the driver took the letter. Letters it
  // does not take go to the skeleton's shared ones (profile.sharedCcm) or
  // are logged as unimplemented.
  virtual bool HandleCCM(HostPacket& packet) { return false; }
};

// The whole driver: start-up, then the loop until one of the exit paths
// ends the process; it does not return. A host stream that can no longer
// be cut into packets (a length byte that is refused, a packet whose rest
// does not come in time) ends the process with status 0 like the other
// ends, from the loop or from within a device wait (host_watch.h).
int RunCDriver(const DriverProfile& profile, iCDriver& driver, int argc, char** argv);

// The shared CCM letters, for drivers that answer a letter first and then
// want the skeleton's handling as well.
void HandleSharedCCM(HostPacket& packet);

// Handles one host packet that was read whole: CCM dispatch, or the driver's
// send routine and what its answer asks for.
void DispatchHostPacket(iCDriver& driver, HostPacket& packet);

// Writes the low byte of `status` into byte 7 and sends the packet back to
// the host as its echo (the first length-byte-AND-0x7F bytes).
void EchoHostPacket(HostPacket& packet, int status);
