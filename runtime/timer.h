// A timer fired only from the event loop, with a period in milliseconds and
// a single-shot or repeating mode. It may be disabled, re-armed or destroyed
// from inside its own action; missed periods are never queued, and a timer
// is never re-entered while its action runs (a nested DoEvents skips it).
#pragma once

#include <functional>
#include <memory>

#include "runtime/event_loop.h"

namespace rt {

class Timer {
 public:
  enum class Mode { Off, Single, Multiple };

  explicit Timer(std::function<void()> action = {});
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetAction(std::function<void()> action);
  void SetPeriod(int milliseconds);  // takes effect from the next (re)start
  int Period() const;

  // Setting a mode other than Off (re)starts the count from now.
  void SetMode(Mode mode);
  Mode GetMode() const;

  // Restarts the current period from now (nothing when Off).
  void Reset();

  // Counts real time even while a test has replaced the loop's clock: for
  // a short pause that such a test does not move forward by hand.
  void SetRealTime(bool on) { entry_->realTime = on; }

 private:
  std::shared_ptr<EventLoop::TimerEntry> entry_;
};

}  // namespace rt
