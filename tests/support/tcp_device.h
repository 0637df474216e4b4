// A fake device reached over TCP on 127.0.0.1, for drivers that take "IP"
// and an address and port instead of a serial port. It listens on an
// ephemeral port, accepts the driver, and reads everything the driver sends
// on a background thread. In refusing mode nothing listens on Port(), so the
// driver's connection attempt is refused.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/background_reader.h"
#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

class TcpDevice {
 public:
  enum class Mode { kListen, kRefuse };

  // `receiveBufferBytes` (0: the system's) is the receive buffer of the
  // connections accepted: a small one makes a driver's writes stall soon
  // once the device stops reading.
  explicit TcpDevice(Mode mode = Mode::kListen, int receiveBufferBytes = 0);
  ~TcpDevice();
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }

  // Accepts the driver's connection, replacing an earlier one.
  bool Accept(std::chrono::milliseconds timeout = 5s);
  bool IsConnected() const { return client_.valid(); }

  // Bytes to the driver.
  bool Write(std::string_view bytes);
  // Bytes the driver sent on the current connection, in order.
  std::string Received();
  void Clear();
  bool WaitForReceived(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout = 5s);
  // The driver closed its end of the connection.
  bool PeerClosed();
  bool WaitForPeerClosed(std::chrono::milliseconds timeout = 5s);
  // Closes the connection: the driver sees the device going away. What was
  // received stays readable.
  void CloseClient();
  // The device stops reading the connection; what was received stays
  // readable.
  void StopReading();
  // The device reads again, from where it stopped.
  bool ResumeReading();
  // Reads what has come once every `pace` from now on (0: as it comes).
  void ReadEvery(std::chrono::milliseconds pace) { reader_.SetPace(pace); }
  // Bytes the driver sent that wait unread (while the device does not read).
  size_t WaitingBytes();

 private:
  UniqueFd listener_;
  UniqueFd client_;
  int port_ = 0;
  BackgroundReader reader_;
};

}  // namespace testsupport
