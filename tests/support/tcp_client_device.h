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
  // `receiveBufferBytes` (0: the system's) is the receive buffer of the
  // connections made: a small one makes a driver's writes stall soon once
  // the device stops reading.
  explicit TcpClientDevice(int receiveBufferBytes = 0) : receive_buffer_bytes_(receiveBufferBytes) {}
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
  // The device stops reading the connection, and reads again from where it
  // stopped.
  void StopReading();
  bool ResumeReading();
  // Reads what has come once every `pace` from now on (0: as it comes).
  void ReadEvery(std::chrono::milliseconds pace) { reader_.SetPace(pace); }
  // Bytes the driver sent that wait unread (while the device does not read).
  size_t WaitingBytes();

 private:
  int receive_buffer_bytes_ = 0;
  UniqueFd socket_;
  BackgroundReader reader_;
};

}  // namespace testsupport
