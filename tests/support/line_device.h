// One fake line device reached either way a line driver can reach it: on a
// pseudo-terminal (the driver is given the port's path) or over loopback TCP
// (the driver is given "IP" and, at the end of its command line, the
// address and port). End-to-end tests of a driver that has both run one test
// body over both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {

using namespace std::chrono_literals;

class LineDevice {
 public:
  enum class Kind { kPty, kTcp };

  static std::unique_ptr<LineDevice> Make(Kind kind);
  virtual ~LineDevice() = default;

  virtual Kind GetKind() const = 0;
  // The driver's command line: `device` stands in for the device argument
  // (position 1), `tail` for the device's address and port at the end.
  // A serial device fills position 1 and leaves the tail empty.
  virtual std::string DeviceArgument() const = 0;
  virtual std::vector<std::string> DeviceTail() const = 0;
  // Waits for the driver to reach the device (TCP: accepts it; a
  // pseudo-terminal is there from the start).
  virtual bool Connected(std::chrono::milliseconds timeout = 5s) = 0;

  virtual bool Write(std::string_view bytes) = 0;
  virtual std::string Received() = 0;
  virtual void Clear() = 0;
  virtual bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds timeout = 5s) = 0;
  // The device goes away: the driver sees its link end.
  virtual void Hangup() = 0;
};

// "pty" or "tcp", for test names.
std::string LineDeviceName(LineDevice::Kind kind);

}  // namespace testsupport
