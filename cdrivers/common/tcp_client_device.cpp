/*
 * Makes a device of an outgoing TCP connection: Open connects, turns keepalive on and keeps the
 * descriptor in fd_, and Close ends it in the way chosen at construction.
 */
#include "cdrivers/common/tcp_client_device.h"

#include "cdrivers/common/host_link.h"
#include "cdrivers/common/serial_port.h"
#include "runtime/tcp_keepalive.h"

// A std::string cannot hold a null pointer, so the flags remember it and Open can pass nullptr on,
// distinct from an empty text.
TcpClientDevice::TcpClientDevice(const char* address, const char* port, TcpDeviceClose close)
    : address_(address != nullptr ? address : ""),
      port_(port != nullptr ? port : ""),
      hasAddress_(address != nullptr),
      hasPort_(port != nullptr),
      close_(close) {}

DeviceOpenError TcpClientDevice::Open() {
  ConnectResult link = ConnectTcp(hasAddress_ ? address_.c_str() : nullptr, hasPort_ ? port_.c_str() : nullptr);
  switch (link.error) {
    case ConnectError::kNone: break;
    case ConnectError::kSocket: return DeviceOpenError::kSocket;
    case ConnectError::kResolve: return DeviceOpenError::kResolve;
    case ConnectError::kConnect: return DeviceOpenError::kConnect;
  }
  rt::EnableTcpKeepAlive(link.fd.get());
  fd_ = std::move(link.fd);
  return DeviceOpenError::kNone;
}

void TcpClientDevice::Close() {
  if (close_ == TcpDeviceClose::kLikeSerialPort) {
    CloseSerialPort(fd_);
  } else {
    fd_.reset();
  }
}
