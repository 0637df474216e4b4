#include "tests/support/tcp_device.h"

#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kWriteTimeout(5000);

}  // namespace

TcpDevice::TcpDevice(Mode mode) {
  if (mode == Mode::kRefuse) {
    port_ = UnusedLoopbackPort();
  } else {
    listener_ = ListenOnLoopback(0, port_);
  }
}

TcpDevice::~TcpDevice() { reader_.Stop(); }

bool TcpDevice::Accept(std::chrono::milliseconds timeout) {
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
