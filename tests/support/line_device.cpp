/*
 * Gives three ways of linking a device to a driver one interface: a pseudo-terminal, a TCP socket
 * the driver connects to, and a TCP socket the driver listens on. Each class forwards to the
 * device object it owns and adds what differs, the arguments the driver needs to find the device.
 * Those arguments are needed before the driver runs, so a caller checks IsReady, builds the
 * command line, starts the driver with it, and then calls AwaitDriver before exchanging bytes.
 */
#include "tests/support/line_device.h"

#include "tests/support/loopback.h"
#include "tests/support/pty_device.h"
#include "tests/support/tcp_client_device.h"
#include "tests/support/tcp_device.h"

namespace testsupport {
namespace {

class PtyLineDevice : public LineDevice {
 public:
  bool IsReady() const override { return pty_.IsOpen(); }
  std::string FirstArgument() const override { return pty_.SlavePath(); }
  // The terminal's path, given as the first argument, already names the device, so nothing follows
  // the middle arguments and the position asked for makes no difference.
  std::vector<std::string> LastArguments(DeviceAt) const override { return {}; }
  bool AwaitDriver(std::chrono::milliseconds timeout) override { return pty_.WaitUntilOpened(timeout); }
  bool Write(std::string_view bytes) override { return pty_.Write(bytes); }
  std::string Received() override { return pty_.Received(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return pty_.WaitForReceived(done, timeout);
  }
  void GoAway() override { pty_.Hangup(); }
  void StopReading() override { pty_.StopReading(); }
  bool ResumeReading() override { return pty_.ResumeReading(); }
  void ReadEvery(std::chrono::milliseconds pace) override { pty_.ReadEvery(pace); }
  size_t WaitingBytes() override { return pty_.WaitingBytes(); }

 private:
  PtyDevice pty_;
};

class TcpLineDevice : public LineDevice {
 public:
  explicit TcpLineDevice(int receiveBufferBytes) : tcp_(TcpDevice::Mode::kListen, receiveBufferBytes) {}
  bool IsReady() const override { return tcp_.IsListening(); }
  std::string FirstArgument() const override { return "IP"; }
  std::vector<std::string> LastArguments(DeviceAt at) const override {
    std::vector<std::string> last = {"127.0.0.1", std::to_string(tcp_.Port())};
    if (at == DeviceAt::ThirdAndSecondLast) last.push_back("-");
    return last;
  }
  bool AwaitDriver(std::chrono::milliseconds timeout) override { return tcp_.Accept(timeout); }
  bool Write(std::string_view bytes) override { return tcp_.Write(bytes); }
  std::string Received() override { return tcp_.Received(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return tcp_.WaitForReceived(done, timeout);
  }
  void GoAway() override { tcp_.CloseClient(); }
  void StopReading() override { tcp_.StopReading(); }
  bool ResumeReading() override { return tcp_.ResumeReading(); }
  void ReadEvery(std::chrono::milliseconds pace) override { tcp_.ReadEvery(pace); }
  size_t WaitingBytes() override { return tcp_.WaitingBytes(); }

 private:
  TcpDevice tcp_;
};

// The driver listens on a free loopback port named on its command line; the
// device connects once the driver is up.
class TcpClientLineDevice : public LineDevice {
 public:
  explicit TcpClientLineDevice(int receiveBufferBytes) : device_(receiveBufferBytes) {}
  bool IsReady() const override { return port_ != 0; }
  std::string FirstArgument() const override { return "IP"; }
  std::vector<std::string> LastArguments(DeviceAt at) const override {
    std::vector<std::string> last = {"127.0.0.1", std::to_string(port_)};
    if (at == DeviceAt::ThirdAndSecondLast) last.push_back("-");
    return last;
  }
  // Here the device makes the connection, so the driver must have been started with this same port
  // for the attempt to succeed.
  bool AwaitDriver(std::chrono::milliseconds timeout) override { return device_.Connect(port_, timeout); }
  bool Write(std::string_view bytes) override { return device_.Write(bytes); }
  std::string Received() override { return device_.Received(); }
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout) override {
    return device_.WaitForReceived(done, timeout);
  }
  void GoAway() override { device_.Close(); }
  void StopReading() override { device_.StopReading(); }
  bool ResumeReading() override { return device_.ResumeReading(); }
  void ReadEvery(std::chrono::milliseconds pace) override { device_.ReadEvery(pace); }
  size_t WaitingBytes() override { return device_.WaitingBytes(); }

 private:
  // Chosen once and kept, so that the command line and Connect agree on it; IsReady takes 0 to
  // mean that there is no usable port.
  int port_ = UnusedLoopbackPort();
  TcpClientDevice device_;
};

}  // namespace

const char* NameOf(Transport transport) {
  switch (transport) {
    case Transport::Pty:
      return "Pty";
    case Transport::Tcp:
      return "Tcp";
    case Transport::TcpClient:
      return "TcpClient";
  }
  // Reached by a value that has no case above, so that a printable name comes back even then.
  return "?";
}

std::vector<std::string> LineDevice::CommandLine(const std::string& program_path,
                                                 const std::vector<std::string>& middle, DeviceAt at) const {
  std::vector<std::string> line = {program_path, FirstArgument()};
  line.insert(line.end(), middle.begin(), middle.end());
  for (auto& argument : LastArguments(at)) line.push_back(std::move(argument));
  return line;
}

// The buffer size matters to the two TCP kinds only; a pseudo-terminal ignores it. A transport
// without a case gives null.
std::unique_ptr<LineDevice> MakeLineDevice(Transport transport, int receiveBufferBytes) {
  switch (transport) {
    case Transport::Pty:
      return std::make_unique<PtyLineDevice>();
    case Transport::Tcp:
      return std::make_unique<TcpLineDevice>(receiveBufferBytes);
    case Transport::TcpClient:
      return std::make_unique<TcpClientLineDevice>(receiveBufferBytes);
  }
  return nullptr;
}

}  // namespace testsupport
