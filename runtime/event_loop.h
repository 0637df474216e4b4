// The one event loop of a driver process, on poll(2).
//
// Everything a driver reacts to (socket and port data, connections, errors,
// timers, HTTP completions) is dispatched from DoEvents on the one thread.
// DoEvents may be called again from inside any handler: drivers pause, wait
// for the host or wait for a device reply that way, and the events that
// arrive meanwhile are handled inside the pause. Handlers therefore must
// expect to be re-entered and must tolerate a readiness report whose data an
// inner loop has already taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rt {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class EventLoop {
 public:
  using WatchId = std::uint64_t;
  using IoHandler = std::function<void(short revents)>;
  using ErrorHandler = std::function<bool(const std::exception&)>;

  static EventLoop& Instance();

  // Watches `fd` for `events` (POLLIN, POLLOUT). The handler gets the
  // revents; POLLHUP, POLLERR and POLLNVAL are always reported. Removing a
  // watch (also from inside its own handler) stops delivery at once, even of
  // events already collected.
  WatchId AddWatch(int fd, short events, IoHandler handler);
  void ChangeWatch(WatchId id, short events);
  void RemoveWatch(WatchId id);

  // Runs the loop for `ms` milliseconds: waits for descriptors and timers and
  // dispatches every event as it comes. DoEvents(0) handles what is due now.
  void DoEvents(int ms);

  // Runs the loop until `done()` holds, asking it before the first wait and
  // after every round of dispatch. Between events the thread sleeps until a
  // descriptor is ready or a timer is due, instead of waking every slice to
  // look at a flag that only a handler can change.
  void DoEventsUntil(const std::function<bool()>& done);

  // The loop's clock. Tests replace it to drive long timers without waiting;
  // an empty function restores the real clock.
  TimePoint Now() const;
  void SetClock(std::function<TimePoint()> now);

  // Runs `action` so that an escaping error goes to the unhandled-error
  // handler instead of unwinding through the loop. When the handler answers
  // false (or none is set), the process ends with exit code 1.
  void Guard(const std::function<void()>& action);
  void SetUnhandledErrorHandler(ErrorHandler handler);

  // Timers register here (see timer.h).
  struct TimerEntry {
    bool enabled = false;
    bool running = false;
    bool repeating = false;
    // Counts on the real clock even when the loop's clock is replaced.
    bool realTime = false;
    std::chrono::milliseconds period{0};
    TimePoint due{};
    std::function<void()> action;
  };
  void RegisterTimer(const std::shared_ptr<TimerEntry>& timer);
  // The clock the timer counts on: the loop's, or the real one.
  TimePoint NowFor(const TimerEntry& timer) const { return timer.realTime ? Clock::now() : Now(); }
  void UnregisterTimer(const std::shared_ptr<TimerEntry>& timer);

 private:
  EventLoop() = default;

  struct Watch {
    int fd;
    short events;
    IoHandler handler;
  };

  void FireDueTimers();
  int MillisecondsToNextTimer(int limit) const;
  void PollOnce(int timeout_ms);

  WatchId next_id_ = 1;
  std::map<WatchId, std::shared_ptr<Watch>> watches_;
  std::vector<std::shared_ptr<TimerEntry>> timers_;
  std::function<TimePoint()> clock_;
  ErrorHandler error_handler_;
};

// Shorthands for the loop of this process.
void DoEvents(int ms);
void DoEventsUntil(const std::function<bool()>& done);

// The tick counter: sixtieths of a second on the loop's monotonic clock.
std::int64_t Ticks();

}  // namespace rt
