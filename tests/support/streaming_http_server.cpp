/*
 * Serves an endless HTTP response on a loopback port, whatever the request asks. One thread
 * accepts connections and gives each its own thread, which reads the request head, counts the
 * request, waits out the first-byte delay and then sends until the client goes away or the server
 * stops. The waits are short or woken by the condition variable, so the destructor can set the
 * stop flag and join every thread.
 */
#include "tests/support/streaming_http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <utility>

#include "tests/support/loopback.h"

namespace testsupport {
namespace {

// How long one wait on a descriptor lasts before the stop flag is read again.
constexpr int kTurnMs = 50;
constexpr size_t kChunkBytes = 64 * 1024;

// Reads until the end of the request's headers; false when the client went
// away or the server stops first.
bool ReadRequestHead(int fd, const std::atomic<bool>& stopping) {
  std::string received;
  char buffer[4096];
  // Searches everything received so far, so a blank line split between two reads is still found.
  while (!stopping && received.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, kTurnMs) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    received.append(buffer, static_cast<size_t>(n));
  }
  return !stopping;
}

// Sends all of `bytes`; false when the client went away or the server stops.
bool SendAll(int fd, const char* bytes, size_t length, const std::atomic<bool>& stopping,
             std::atomic<size_t>* counted) {
  while (length > 0) {
    if (stopping) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, kTurnMs);
        continue;
      }
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
    if (counted != nullptr) *counted += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

StreamingHttpServer::StreamingHttpServer(std::chrono::milliseconds firstByteAfter) : first_byte_after_(firstByteAfter) {
  listener_ = ListenOnLoopback(0, port_);
  if (listener_.valid()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

StreamingHttpServer::~StreamingHttpServer() {
  {
    // Set under the lock, so a connection thread about to wait out its delay cannot miss the
    // wake-up.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The acceptor has ended, so no thread is added after this swap. The joins run without the
    // lock, because a connection thread may still need it to count its request.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

size_t StreamingHttpServer::Requests() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool StreamingHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_ >= count; });
}

void StreamingHttpServer::AcceptLoop() {
  while (!stopping_) {
    UniqueFd connection = AcceptWithin(listener_.get(), std::chrono::milliseconds(kTurnMs));
    if (!connection.valid()) continue;
    const std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd = std::move(connection)]() mutable { Stream(std::move(fd)); });
  }
}

void StreamingHttpServer::Stream(UniqueFd connection) {
  const int fd = connection.get();
  if (!ReadRequestHead(fd, stopping_)) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
  }
  changed_.notify_all();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // True means the server is stopping; running out the delay is the normal way on.
    if (changed_.wait_for(lock, first_byte_after_, [this] { return Stopping(); })) return;
  }
  // With no Content-Length, the body lasts until the connection closes.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
  if (!SendAll(fd, head.data(), head.size(), stopping_, nullptr)) return;
  // Each chunk opens 65536 more JSON arrays and closes none, so the document never completes.
  const std::string chunk(kChunkBytes, '[');
  while (SendAll(fd, chunk.data(), chunk.size(), stopping_, &bytes_sent_)) {
  }
}

}  // namespace testsupport
