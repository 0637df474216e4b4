// A device the driver reaches by connecting to it over TCP. The connect
// gives up after kConnectTimeout (host_link.h); the connection keeps itself
// checked with TCP keepalive (runtime/tcp_keepalive.h), so a bridge that lost its
// power ends the driver like a device that closed.
#pragma once

#include <string>

#include "cdrivers/common/device_backend.h"

// How the connection is closed. The line drivers that can reach their
// device either way close a connection with the serial port's close
// routine, whose drain and restore steps then fail and are logged
// ("Error waiting for drain", "Error resetting tty attributes");
// kPlain just closes it.
enum class TcpDeviceClose { kPlain, kLikeSerialPort };

class TcpClientDevice : public DescriptorDevice {
 public:
  // A missing address or port (nullptr) fails to resolve or connect.
  TcpClientDevice(const char* address, const char* port, TcpDeviceClose close);

  DeviceOpenError Open() override;
  void Close() override;

 private:
  std::string address_;
  std::string port_;
  bool hasAddress_;
  bool hasPort_;
  TcpDeviceClose close_;
};
