// Replaces the event loop's clock for the life of the object, so timer
// tests move time forward by hand instead of waiting.
#pragma once

#include "runtime/event_loop.h"

namespace rt {

class FakeClock {
 public:
  FakeClock() { EventLoop::Instance().SetClock([this] { return now_; }); }
  ~FakeClock() { EventLoop::Instance().SetClock({}); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void Advance(std::chrono::milliseconds by) { now_ += by; }
  TimePoint Now() const { return now_; }

 private:
  TimePoint now_ = Clock::now();
};

}  // namespace rt
