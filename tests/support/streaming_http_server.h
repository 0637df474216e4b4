// An HTTP server on 127.0.0.1 that never finishes a reply: it answers every
// request with a 200 status line and then sends body bytes without end, as
// a camera or any other stream does when a driver's device address points
// at it by mistake. Each connection is served on a thread of its own until
// the client hangs up or the server stops.
//
// Tests wait for requests with a deadline; nothing here sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/unique_fd.h"

namespace testsupport {

using namespace std::chrono_literals;

class StreamingHttpServer {
 public:
  // `firstByteAfter` is waited after each request before the reply starts.
  explicit StreamingHttpServer(std::chrono::milliseconds firstByteAfter = 0ms);
  ~StreamingHttpServer();
  StreamingHttpServer(const StreamingHttpServer&) = delete;
  StreamingHttpServer& operator=(const StreamingHttpServer&) = delete;

  bool IsListening() const { return listener_.valid(); }
  int Port() const { return port_; }

  // Requests received so far (one per connection).
  size_t Requests() const;
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = 5s) const;
  // Body bytes sent so far, over all connections.
  size_t BytesSent() const { return bytes_sent_; }

 private:
  void AcceptLoop();
  void Stream(UniqueFd connection);
  bool Stopping() const { return stopping_; }

  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> bytes_sent_{0};
  std::chrono::milliseconds first_byte_after_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  size_t requests_ = 0;

  std::thread acceptor_;
  std::vector<std::thread> connections_;  // guarded by mutex_
};

}  // namespace testsupport
