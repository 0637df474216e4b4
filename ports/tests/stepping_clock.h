// Makes the event loop's clock move forward by a fixed step every time it is
// read, so that a wait measured in ticks is over after a few turns of its
// loop instead of after its real length.
#pragma once

#include <chrono>

#include "runtime/event_loop.h"

namespace portstest {

class SteppingClock {
 public:
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {
    rt::EventLoop::Instance().SetClock([this] { return now_ += step_; });
  }
  ~SteppingClock() { rt::EventLoop::Instance().SetClock({}); }
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;

 private:
  std::chrono::milliseconds step_;
  rt::TimePoint now_ = rt::Clock::now();
};

}  // namespace portstest
