#include "soak/hostile_peer.h"

#include <thread>

#include "tests/support/deadline.h"

namespace soak {

using namespace std::chrono_literals;

void HostilePeer::Start() {
  server_ = std::make_unique<testsupport::HttpTestServer>([this](const auto& request) { return Serve(request); });
  port_ = server_->Port();
}

testsupport::HttpTestReply HostilePeer::Serve(const testsupport::HttpTestRequest& request) {
  std::unique_lock lock(mutex_);
  if (away_) return testsupport::HttpTestReply::Close();
  return Handle(request, lock);
}

void HostilePeer::GoAway() {
  {
    std::lock_guard lock(mutex_);
    away_ = true;
  }
  changed_.notify_all();
  // Joins every connection thread: a reply already picked is written whole
  // before its thread ends, so what the peer recorded as sent was sent.
  server_.reset();
}

bool HostilePeer::ComeBack() {
  // The port may be held for a moment by a connection of the driver's that
  // picked it as its own end while nothing listened there.
  const testsupport::Deadline deadline(5s);
  for (;;) {
    auto server = std::make_unique<testsupport::HttpTestServer>([this](const auto& request) { return Serve(request); },
                                                                port_);
    if (server->IsListening()) {
      {
        std::lock_guard lock(mutex_);
        away_ = false;
      }
      server_ = std::move(server);
      return true;
    }
    if (deadline.Passed()) return false;
    std::this_thread::sleep_for(50ms);
  }
}

bool HostilePeer::WaitFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit,
                          const std::function<bool()>& ready) {
  changed_.wait_for(lock, limit, [&] { return away_ || (ready && ready()); });
  return !away_;
}

}  // namespace soak
