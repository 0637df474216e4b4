// A C driver program started against a fake host: the process, the host's
// end of its link (greeting read), and its packets decoded as they come.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/c_host_packets.h"
#include "tests/support/fake_host.h"
#include "tests/support/launcher.h"

namespace testsupport {

class CDriverSession {
 public:
  // The fake host listens from construction on; its port goes into the
  // command line given to Start.
  CDriverSession() = default;
  std::string HostPort() const { return std::to_string(host_.Port()); }

  // Starts `argv` (argv[0] the program path), accepts its host connection
  // and reads the greeting. False (the reason in Problem()) when the
  // program did not connect.
  bool Start(std::vector<std::string> argv);
  // Starts and then waits for the log packet whose text (tag included) is
  // `ready`.
  bool StartAndWaitForLog(std::vector<std::string> argv, const std::string& ready);

  const std::string& Greeting() const { return greeting_; }
  FakeHost& Host() { return host_; }
  CPacketStream& Packets() { return packets_; }
  DriverProcess& Driver() { return *driver_; }
  // What the driver printed and sent so far, for failure messages.
  std::string Problem();

 private:
  FakeHost host_;
  CPacketStream packets_{host_};
  std::unique_ptr<DriverProcess> driver_;
  std::string greeting_;
};

}  // namespace testsupport
