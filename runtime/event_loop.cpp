/*
 * Runs a single-threaded loop that alternates between firing due timers and polling the watched
 * descriptors, sleeping no longer than the next timer allows. Handlers and timer actions run
 * through Guard, and they may add or remove watches and timers or enter the loop again. Both
 * dispatchers therefore work on a copy of what was registered and check that each entry still
 * exists before calling it.
 */
#include "runtime/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace rt {

EventLoop& EventLoop::Instance() {
  // Never destroyed: sockets and timers held in module-level objects
  // unregister from it while the process's statics are torn down.
  static EventLoop* const loop = new EventLoop;
  return *loop;
}

EventLoop::WatchId EventLoop::AddWatch(int fd, short events, IoHandler handler) {
  // Ids are not reused, so an id PollOnce has collected cannot match a watch added later on the
  // same descriptor.
  const WatchId id = next_id_++;
  watches_[id] = std::make_shared<Watch>(Watch{fd, events, std::move(handler)});
  return id;
}

void EventLoop::ChangeWatch(WatchId id, short events) {
  auto it = watches_.find(id);
  if (it != watches_.end()) it->second->events = events;
}

void EventLoop::RemoveWatch(WatchId id) { watches_.erase(id); }

TimePoint EventLoop::Now() const { return clock_ ? clock_() : Clock::now(); }

void EventLoop::SetClock(std::function<TimePoint()> now) { clock_ = std::move(now); }

void EventLoop::SetUnhandledErrorHandler(ErrorHandler handler) { error_handler_ = std::move(handler); }

void EventLoop::Guard(const std::function<void()>& action) {
  auto report = [this](const std::exception& error) {
    if (error_handler_ && error_handler_(error)) return;
    std::fprintf(stderr, "unhandled error: %s\n", error.what());
    std::fflush(nullptr);
    // Reached when no handler is set or it answers false; exit still runs the destructors of
    // static objects.
    std::exit(1);
  };
  try {
    action();
  } catch (const std::exception& error) {
    report(error);
  } catch (...) {
    report(std::runtime_error("unknown error"));
  }
}

void EventLoop::RegisterTimer(const std::shared_ptr<TimerEntry>& timer) {
  // Registering a timer twice leaves one entry, so it cannot fire twice in a round.
  if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
}

void EventLoop::UnregisterTimer(const std::shared_ptr<TimerEntry>& timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

int EventLoop::MillisecondsToNextTimer(int limit) const {
  int wait = limit;
  for (const auto& timer : timers_) {
    // A timer whose action is still running in an outer call cannot fire here; counting it once
    // overdue would make each wait zero and spin the loop.
    if (!timer->enabled || timer->running) continue;
    // Rounds up so that a timer due in 0.4 ms waits 1 ms instead of polling with 0 until it is
    // due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer->due - NowFor(*timer)).count();
    wait = static_cast<int>(std::clamp<long long>(left, 0, wait));
  }
  return wait;
}

void EventLoop::FireDueTimers() {
  // Work on a snapshot: a timer callback may create, destroy or re-arm timers.
  const auto snapshot = timers_;
  for (const auto& timer : snapshot) {
    // An earlier action in this round may have unregistered this timer.
    if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) continue;
    if (!timer->enabled || timer->running) continue;
    const TimePoint now = NowFor(*timer);
    if (now < timer->due) continue;
    if (timer->repeating) {
      // Missed periods are not queued: the next one counts from now.
      timer->due = now + timer->period;
    } else {
      timer->enabled = false;
    }
    // The due time or enabled flag is settled before the action runs, so a re-arm made inside the
    // action is not overwritten. The running mark keeps a nested loop from firing the same timer
    // again.
    timer->running = true;
    // The copy keeps the function alive should the action replace the timer's own.
    const auto action = timer->action;
    Guard([&] {
      if (action) action();
    });
    timer->running = false;
  }
}

void EventLoop::PollOnce(int timeout_ms) {
  std::vector<pollfd> fds;
  std::vector<WatchId> ids;
  fds.reserve(watches_.size());
  for (const auto& [id, watch] : watches_) {
    fds.push_back(pollfd{watch->fd, watch->events, 0});
    ids.push_back(id);
  }
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready <= 0) return;  // time-out, or EINTR: the caller loops
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto it = watches_.find(ids[i]);
    if (it == watches_.end()) continue;  // removed by an earlier handler
    const auto watch = it->second;       // keeps the handler alive during the call
    const short revents = fds[i].revents;
    Guard([&] { watch->handler(revents); });
  }
}

void EventLoop::DoEvents(int ms) {
  // The length of the pause is measured on the real clock even when SetClock has replaced the
  // loop's.
  const auto real_start = Clock::now();
  const auto slice = std::chrono::milliseconds(std::max(ms, 0));
  for (;;) {
    FireDueTimers();
    // Cutting the time spent to whole milliseconds rounds the rest up: after 9.6 of 10 ms, 1 ms is
    // left to sleep.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - real_start);
    const int left = static_cast<int>((slice - spent).count());
    PollOnce(MillisecondsToNextTimer(std::max(left, 0)));
    // Tested after the poll, so DoEvents(0) still polls once without waiting.
    if (Clock::now() - real_start >= slice) break;
  }
  // Catches timers that came due during the last poll.
  FireDueTimers();
}

void EventLoop::DoEventsUntil(const std::function<bool()>& done) {
  // The longest sleep with nothing due: a safety net, not a pace.
  constexpr int kLongestSleepMs = 60'000;
  for (;;) {
    FireDueTimers();
    // Asked before the poll as well, because a timer action may have met the condition and nothing
    // else might end the sleep soon.
    if (done()) return;
    PollOnce(MillisecondsToNextTimer(kLongestSleepMs));
    if (done()) return;
  }
}

void DoEvents(int ms) { EventLoop::Instance().DoEvents(ms); }

void DoEventsUntil(const std::function<bool()>& done) { EventLoop::Instance().DoEventsUntil(done); }

std::int64_t Ticks() {
  using Sixtieths = std::chrono::duration<std::int64_t, std::ratio<1, 60>>;
  // The cast drops fractions: 500 ms make 30 ticks, 510 ms still 30.
  return std::chrono::duration_cast<Sixtieths>(EventLoop::Instance().Now().time_since_epoch()).count();
}

}  // namespace rt
