// The repeat window of the radio receivers: a span of time after a report
// in which the same code again is taken for the remote's own repeats. It is
// a deadline on the monotonic clock, read when a frame arrives; nothing
// fires when it runs out.
#pragma once

#include <chrono>
#include <functional>

class RepeatWindow {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` defaults to the steady clock; tests give their own.
  explicit RepeatWindow(std::chrono::microseconds length = std::chrono::milliseconds(500), Clock clock = {});

  // The window runs for its length from now.
  void Start();
  bool Running() const;
  std::chrono::microseconds Length() const { return length_; }

 private:
  std::chrono::steady_clock::time_point Now() const;

  std::chrono::microseconds length_;
  Clock clock_;
  std::chrono::steady_clock::time_point end_{};
};
