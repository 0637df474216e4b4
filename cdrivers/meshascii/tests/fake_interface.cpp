/*
 * Puts a pseudo-terminal and a loopback TCP connection behind one abstract interface, so that a
 * test body need not know which link it runs on. Both classes pass their calls on to a device of
 * their own; WaitForLine and Confirm are built on those calls and shared. A test puts the
 * arguments on the driver's command line, waits for the opening, and then trades lines. On TCP
 * that wait is what accepts the connection, so it must come before the first Write.
 */
#include "cdrivers/meshascii/tests/fake_interface.h"

#include <termios.h>

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

class PtyInterface : public FakeInterface {
 public:
  std::string DeviceArgument() const override { return pty_.SlavePath(); }
  std::vector<std::string> TrailingArguments() const override { return {}; }
  bool WaitUntilOpened(std::chrono::milliseconds timeout) override { return pty_.WaitUntilOpened(timeout); }
  bool Write(std::string_view bytes) override { return pty_.Write(bytes); }
  std::string Received() override { return pty_.Received(); }
  void Clear() override { pty_.Clear(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return pty_.WaitForReceived(done, timeout);
  }
  void Hangup() override { pty_.Hangup(); }

 private:
  PtyDevice pty_;
};

class TcpInterface : public FakeInterface {
 public:
  std::string DeviceArgument() const override { return "IP"; }
  std::vector<std::string> TrailingArguments() const override {
    return {"127.0.0.1", std::to_string(device_.Port())};
  }
  bool WaitUntilOpened(std::chrono::milliseconds timeout) override { return device_.Accept(timeout); }
  bool Write(std::string_view bytes) override { return device_.Write(bytes); }
  std::string Received() override { return device_.Received(); }
  void Clear() override { device_.Clear(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return device_.WaitForReceived(done, timeout);
  }
  void Hangup() override { device_.CloseClient(); }

 private:
  TcpDevice device_;
};

}  // namespace

bool FakeInterface::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
  // Compares all bytes since the last Clear, so extra output before or after the line makes the
  // wait run out.
  const bool got = WaitForReceived([&](const std::string& bytes) { return bytes == line; }, timeout);
  // After a failed wait the bytes stay, and the test can show them with Received.
  if (got) Clear();
  return got;
}

bool FakeInterface::Confirm(const std::string& line) {
  // The replies go out only after the line matched.
  return WaitForLine(line) && Write("<E000\r\n<X000\r\n");
}

std::unique_ptr<FakeInterface> MakeFakeInterface(Transport transport) {
  if (transport == Transport::kTcp) return std::make_unique<TcpInterface>();
  return std::make_unique<PtyInterface>();
}

std::string TransportName(Transport transport) { return transport == Transport::kTcp ? "Tcp" : "Serial"; }

}  // namespace testsupport
