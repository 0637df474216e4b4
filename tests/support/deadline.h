// A point in time that a wait must not pass, and the poll(2) time-outs that
// lead up to it in short slices.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace testsupport {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(std::chrono::milliseconds timeout) : end_(Clock::now() + timeout) {}

  bool Passed() const { return Clock::now() >= end_; }

  // Milliseconds left, rounded up, never negative and at most `slice`: the
  // time-out for the next poll(2) of a waiting loop.
  int PollTimeout(std::chrono::milliseconds slice = std::chrono::milliseconds(INT_MAX)) const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
    return static_cast<int>(std::clamp<long long>(std::min(left, slice).count(), 0, INT_MAX));
  }

 private:
  Clock::time_point end_;
};

}  // namespace testsupport
