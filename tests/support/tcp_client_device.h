// A fake device that connects to the driver: for drivers that listen on a
// TCP port and wait for their device (an access point on the network). It
// connects to 127.0.0.1 at the driver's port, trying again until the driver
// listens or the time-out passes, and reads everything the driver sends on a
// background thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/background_reader.h"
#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

class TcpClientDevice {
 public:
  TcpClientDevice() = default;
  ~TcpClientDevice();
  TcpClientDevice(const TcpClientDevice&) = delete;
  TcpClientDevice& operator=(const TcpClientDevice&) = delete;

  // Connects to 127.0.0.1:`port`, replacing an earlier connection; retries
  // a refused connection until the time-out.
  bool Connect(int port, std::chrono::milliseconds timeout = 5s);
  bool IsConnected() const { return socket_.valid(); }

  // Bytes to the driver.
  bool Write(std::string_view bytes);
  // Bytes the driver sent on the current connection, in order.
  std::string Received();
  bool WaitForReceived(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout = 5s);
  // The driver closed this connection.
  bool WaitForPeerClosed(std::chrono::milliseconds timeout = 5s);
  // Closes the connection: the driver sees its device going away.
  void Close();

 private:
  UniqueFd socket_;
  BackgroundReader reader_;
};

}  // namespace testsupport
