// The device of a C driver behind one small interface, so that the
// skeleton and the driver's own code never ask how it is reached: a serial
// port (serial_device.h), a TCP connection the driver makes
// (tcp_client_device.h), and in the same way a TCP connection the device
// makes to the driver, or the pipe that a USB reader thread fills.
//
// The skeleton's loop waits on Descriptor() beside the host socket and
// reads it when it is ready; everything that goes to the device goes
// through Write(); every way of ending closes it with Close().
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "runtime/unique_fd.h"

// Why Open() failed. kPort: a device that is no network connection (a
// serial port, a USB interface) could not be opened; its own lines are
// logged already.
enum class DeviceOpenError { kNone, kPort, kSocket, kResolve, kConnect };

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;

  virtual DeviceOpenError Open() = 0;
  // What the loop waits on; below 0 while the device is not open.
  virtual int Descriptor() const = 0;
  // Writes all the bytes; answers false when the device did not take them.
  virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Harmless when the device is closed already or was never opened.
  virtual void Close() = 0;
  // Drops output the device holds back (a write that stalled), so that the
  // driver's end is not held by a device that takes nothing: closing a
  // serial port, the process's end among them, waits for its output.
  virtual void DropHeldOutput() {}
};

// How long a device write waits for a device that takes nothing (one that
// stopped reading, or holds its flow control) before it gives up.
inline constexpr std::chrono::seconds kDeviceWriteStall{5};

// A device reached through one descriptor that is both read and written.
class DescriptorDevice : public DeviceBackend {
 public:
  int Descriptor() const override { return fd_.get(); }
  // Gives up, with a level-4 log line, once the device has taken nothing for
  // kDeviceWriteStall; the host is watched meanwhile (host_watch.h). Until
  // the device takes bytes again, later writes give up at once without a
  // line of their own, so that commands queued behind a stalled device are
  // answered (as failed) within one wait and the log gets one line per
  // stall; the first write the device takes again logs one line at level 2.
  bool Write(const std::uint8_t* bytes, std::size_t count) override;
  void Close() override { fd_.reset(); }

 protected:
  // The device holds a write back: the last one gave up on a device that
  // took nothing, or one waits for room now (the driver is ending from
  // within that wait, on a quit the host sent meanwhile).
  bool WriteStalled() const { return stalled_ || waitingForRoom_; }

  rt::UniqueFd fd_;
  std::chrono::milliseconds writeStall_ = kDeviceWriteStall;

 private:
  bool stalled_ = false;
  bool waitingForRoom_ = false;
};

// A descriptor that is open already (a socket pair in tests, a pipe the
// driver made itself). Open() only answers whether it is valid.
class OpenDescriptorDevice : public DescriptorDevice {
 public:
  explicit OpenDescriptorDevice(rt::UniqueFd fd, std::chrono::milliseconds writeStall = kDeviceWriteStall) {
    fd_ = std::move(fd);
    writeStall_ = writeStall;
  }
  DeviceOpenError Open() override { return fd_.valid() ? DeviceOpenError::kNone : DeviceOpenError::kPort; }
};
