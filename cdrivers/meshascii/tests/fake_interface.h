// The far end of the Vizia interface in end-to-end tests, on a
// pseudo-terminal or on a loopback TCP connection: one test body runs over
// both. The test plays the interface: it waits for the command lines the
// driver writes and answers them, or stays silent.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

class FakeInterface {
 public:
  virtual ~FakeInterface() = default;

  // The command-line arguments that name this interface: position 1, and
  // what follows position 5.
  virtual std::string DeviceArgument() const = 0;
  virtual std::vector<std::string> TrailingArguments() const = 0;
  // Waits until the driver has opened the interface (its line settings are
  // applied, or its connection is accepted).
  virtual bool WaitUntilOpened(std::chrono::milliseconds timeout = 5s) = 0;

  virtual bool Write(std::string_view bytes) = 0;
  virtual std::string Received() = 0;
  virtual void Clear() = 0;
  virtual bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                               std::chrono::milliseconds timeout = 5s) = 0;
  // The interface goes away: the driver sees the end of its stream.
  virtual void Hangup() = 0;

  // Waits until the driver has written `line` (and clears what it wrote).
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout = 5s);
  // Waits for `line`, then answers it with both replies.
  bool Confirm(const std::string& line);
};

enum class Transport { kSerial, kTcp };

std::unique_ptr<FakeInterface> MakeFakeInterface(Transport transport);
std::string TransportName(Transport transport);

}  // namespace testsupport
