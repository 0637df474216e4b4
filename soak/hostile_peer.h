// The device end of an HTTP driver's soak: an HTTP server on a fixed
// loopback port whose replies the deriving peer picks, valid or hostile,
// with its own random numbers. It can go away (connections are refused and
// whatever it holds is dropped) and come back on the same port, as a
// controller or bridge that restarts does.
//
// Handle runs on the server's connection threads, several at once, under
// the peer's lock; it may wait through WaitFor, which
// releases the lock and ends early when the peer goes away. A deriving
// class calls Start at the end of its constructor and GoAway at the start
// of its destructor, so no connection thread calls into a half-made or
// half-destroyed object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "bench/driver_rows.h"
#include "tests/support/http_test_server.h"

namespace soak {

class HostilePeer {
 public:
  virtual ~HostilePeer() = default;
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  bool IsListening() const { return server_ && server_->IsListening(); }
  int Port() const { return port_; }

  // Stops serving: held requests end without an answer, new connections
  // are refused.
  void GoAway();
  // Listens again on the same port; false when the port could not be had.
  bool ComeBack();

 protected:
  explicit HostilePeer(unsigned seed) : rng_(seed) {}

  // Listens on an ephemeral port; the port is kept for ComeBack.
  void Start();
  // `lock` holds mutex_ and stays held when Handle returns.
  virtual testsupport::HttpTestReply Handle(const testsupport::HttpTestRequest& request,
                                            std::unique_lock<std::mutex>& lock) = 0;

  // Waits up to `limit` until `ready` holds (without `ready`: the whole
  // time); false when the peer went away meanwhile. `lock` holds mutex_.
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit,
               const std::function<bool()>& ready = {});
  // A random number from 0 to below - 1; mutex_ held.
  int Roll(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng_); }
  // Wakes requests waiting for news.
  void Changed() { changed_.notify_all(); }

  std::mutex mutex_;

 private:
  testsupport::HttpTestReply Serve(const testsupport::HttpTestRequest& request);

  std::condition_variable changed_;
  bench::Rng rng_;
  bool away_ = false;  // guarded by mutex_
  int port_ = 0;
  std::unique_ptr<testsupport::HttpTestServer> server_;
};

}  // namespace soak
