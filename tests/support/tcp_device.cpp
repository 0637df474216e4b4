/*
 * Listens on a loopback port and serves one accepted connection at a time: Accept() moves the new
 * socket into `client_` and starts the background reader on it, and the calls about received bytes
 * ask that reader. Writes go straight to the socket. `client_` owns the descriptor the reader
 * uses, so the reader stops before the socket is replaced or closed.
 */
#include "tests/support/tcp_device.h"

#include <sys/socket.h>

#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kWriteTimeout(5000);

}  // namespace

TcpDevice::TcpDevice(Mode mode, int receiveBufferBytes) {
  if (mode == Mode::kRefuse) {
    // `listener_` stays empty here, so IsListening() is false although Port() has a number to give
    // to the driver.
    port_ = UnusedLoopbackPort();
    return;
  }
  listener_ = ListenOnLoopback(0, port_);
  // Accepted connections take the listener's buffer size with them.
  if (listener_.valid() && receiveBufferBytes > 0) {
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
}

TcpDevice::~TcpDevice() { reader_.Stop(); }

bool TcpDevice::Accept(std::chrono::milliseconds timeout) {
  // Accepting comes first: when the wait times out, an earlier connection and its reader go on
  // untouched.
  UniqueFd accepted = AcceptWithin(listener_.get(), timeout);
  if (!accepted.valid()) return false;
  reader_.Stop();
  client_ = std::move(accepted);
  return reader_.Start(client_.get());
}

bool TcpDevice::Write(std::string_view bytes) {
  return client_.valid() && WriteAll(client_.get(), bytes, kWriteTimeout);
}

std::string TcpDevice::Received() { return reader_.Received(); }

void TcpDevice::Clear() { reader_.Clear(); }

bool TcpDevice::WaitForReceived(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) {
  return reader_.WaitFor(done, timeout);
}

bool TcpDevice::PeerClosed() { return reader_.EndOfStream(); }

bool TcpDevice::WaitForPeerClosed(std::chrono::milliseconds timeout) {
  return reader_.WaitForEndOfStream(timeout);
}

void TcpDevice::CloseClient() {
  reader_.Stop();
  client_.reset();
}

}  // namespace testsupport

namespace testsupport {

void TcpDevice::StopReading() { reader_.Stop(); }

size_t TcpDevice::WaitingBytes() { return client_.valid() ? BytesWaiting(client_.get()) : 0; }

bool TcpDevice::ResumeReading() { return client_.valid() && reader_.Continue(client_.get()); }

}  // namespace testsupport
