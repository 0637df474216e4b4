/*
 * Keeps a timer's settings in an entry shared with the event loop, where it is registered from
 * construction to destruction.
 */
#include "runtime/timer.h"

namespace rt {

Timer::Timer(std::function<void()> action) : entry_(std::make_shared<EventLoop::TimerEntry>()) {
  entry_->action = std::move(action);
  EventLoop::Instance().RegisterTimer(entry_);
}

Timer::~Timer() {
  // Disabled first, since the shared entry can outlive this object if the loop still holds it.
  entry_->enabled = false;
  EventLoop::Instance().UnregisterTimer(entry_);
}

void Timer::SetAction(std::function<void()> action) { entry_->action = std::move(action); }

// Negative periods become 0, which makes the timer due as soon as it is started.
void Timer::SetPeriod(int milliseconds) { entry_->period = std::chrono::milliseconds(std::max(milliseconds, 0)); }

int Timer::Period() const { return static_cast<int>(entry_->period.count()); }

void Timer::SetMode(Mode mode) {
  entry_->enabled = mode != Mode::Off;
  entry_->repeating = mode == Mode::Multiple;
  if (entry_->enabled) entry_->due = EventLoop::Instance().NowFor(*entry_) + entry_->period;
}

Timer::Mode Timer::GetMode() const {
  if (!entry_->enabled) return Mode::Off;
  return entry_->repeating ? Mode::Multiple : Mode::Single;
}

void Timer::Reset() {
  if (entry_->enabled) entry_->due = EventLoop::Instance().NowFor(*entry_) + entry_->period;
}

}  // namespace rt
