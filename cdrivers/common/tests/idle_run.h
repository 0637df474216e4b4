// Runs a driver's loop in process while the host (or the device) is
// silent or keeps sending, to see when the driver's idle job comes by the
// clock.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "cdrivers/common/driver_loop.h"
#include "tests/support/deadline.h"
#include "tests/support/fd_io.h"

// A host (or device) that writes `packet` to its end of the link every
// `interval` from a thread of its own, for as long as it lives; an empty
// packet makes a silent one.
class PeriodicSender {
 public:
  PeriodicSender(int fd, std::string packet, std::chrono::milliseconds interval) {
    if (packet.empty()) return;
    sender_ = std::thread([this, fd, packet = std::move(packet), interval] {
      while (!stop_) {
        if (send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) ++sent_;
        testsupport::PollSleep(static_cast<int>(interval.count()));
      }
    });
  }
  ~PeriodicSender() {
    stop_ = true;
    if (sender_.joinable()) sender_.join();
  }
  PeriodicSender(const PeriodicSender&) = delete;
  PeriodicSender& operator=(const PeriodicSender&) = delete;

  int Sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread sender_;
};

// Turns the loop until `done` holds: how long that took, or nothing when
// it did not within `timeout`. `done` is asked with the time since the
// start, so it can also act at a moment of its own.
inline std::optional<std::chrono::milliseconds> TurnUntil(
    DriverLoop& loop, const std::function<bool(std::chrono::milliseconds)>& done,
    std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const testsupport::Deadline deadline(timeout);
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (done(elapsed)) return elapsed;
    if (deadline.Passed()) return std::nullopt;
    loop.Turn();
  }
}
