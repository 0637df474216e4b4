/*
 * Connects to a loopback port as the device and hands the descriptor to a background reader, which
 * collects what arrives. Writes go straight to the socket, while received bytes and the end of the
 * stream are asked of the reader. The reader works on a descriptor that `socket_` owns, so it is
 * stopped before the socket is closed or replaced.
 */
#include "tests/support/tcp_client_device.h"

#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"
#include "tests/support/loopback.h"

namespace testsupport {
namespace {

constexpr std::chrono::milliseconds kWriteTimeout(5000);
// Pause between two refused attempts while the driver is not listening yet.
constexpr int kRetryPauseMs = 20;

}  // namespace

TcpClientDevice::~TcpClientDevice() { reader_.Stop(); }

bool TcpClientDevice::Connect(int port, std::chrono::milliseconds timeout) {
  Close();
  const Deadline deadline(timeout);
  for (;;) {
    // Each attempt gets only the time that is left, so all retries together keep to the one
    // `timeout`.
    UniqueFd socket =
        ConnectToLoopback(port, std::chrono::milliseconds(deadline.PollTimeout()), receive_buffer_bytes_);
    if (socket.valid()) {
      socket_ = std::move(socket);
      return reader_.Start(socket_.get());
    }
    if (deadline.Passed()) return false;
    PollSleep(kRetryPauseMs);
  }
}

bool TcpClientDevice::Write(std::string_view bytes) {
  return socket_.valid() && WriteAll(socket_.get(), bytes, kWriteTimeout);
}

std::string TcpClientDevice::Received() { return reader_.Received(); }

bool TcpClientDevice::WaitForReceived(const std::function<bool(const std::string&)>& done,
                                      std::chrono::milliseconds timeout) {
  return reader_.WaitFor(done, timeout);
}

bool TcpClientDevice::WaitForPeerClosed(std::chrono::milliseconds timeout) {
  return reader_.WaitForEndOfStream(timeout);
}

void TcpClientDevice::StopReading() { reader_.Stop(); }

size_t TcpClientDevice::WaitingBytes() { return socket_.valid() ? BytesWaiting(socket_.get()) : 0; }

bool TcpClientDevice::ResumeReading() { return socket_.valid() && reader_.Continue(socket_.get()); }

void TcpClientDevice::Close() {
  reader_.Stop();
  socket_.reset();
}

}  // namespace testsupport
