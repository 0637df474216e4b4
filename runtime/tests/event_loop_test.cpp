/*
 * Exercises the shared event loop: its timers, its descriptor watches, nested runs and the
 * handling of thrown errors. Most timer tests hold the loop's clock with a FakeClock, set period
 * and mode, move the clock by hand and then run DoEvents(0) to serve what is due. The watch tests
 * use pipes, so a write in the test or in a handler makes a descriptor ready. The loop is one
 * instance for all tests, so a test that adds a watch or an error handler takes it away again
 * before its locals go.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "runtime/event_loop.h"
#include "runtime/tests/fake_clock.h"
#include "runtime/timer.h"
#include "runtime/unique_fd.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

TEST(TimerTest, SingleShotFiresOnceAtItsPeriod) {
  FakeClock clock;
  int fired = 0;
  Timer timer([&] { ++fired; });
  timer.SetPeriod(90'000);
  timer.SetMode(Timer::Mode::Single);
  // One millisecond short of the 90,000 ms period, so an early firing would show.
  clock.Advance(89'999ms);
  DoEvents(0);
  EXPECT_EQ(fired, 0);
  clock.Advance(1ms);
  DoEvents(0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer.GetMode(), Timer::Mode::Off);
  clock.Advance(200'000ms);
  DoEvents(0);
  EXPECT_EQ(fired, 1);
}

TEST(TimerTest, RepeatingTimerDoesNotQueueMissedPeriods) {
  FakeClock clock;
  int fired = 0;
  Timer timer([&] { ++fired; });
  timer.SetPeriod(1000);
  timer.SetMode(Timer::Mode::Multiple);
  clock.Advance(10'000ms);  // ten periods pass while nobody runs the loop
  // The first call runs the overdue action once. The second would run the other nine periods if
  // they had been queued.
  DoEvents(0);
  DoEvents(0);
  EXPECT_EQ(fired, 1);
  clock.Advance(1000ms);
  DoEvents(0);
  EXPECT_EQ(fired, 2);
}

TEST(TimerTest, ResetRestartsThePeriod) {
  FakeClock clock;
  int fired = 0;
  Timer timer([&] { ++fired; });
  timer.SetPeriod(300'000);
  timer.SetMode(Timer::Mode::Single);
  clock.Advance(200'000ms);
  // At 200 s the due time moves from 300 s to 500 s: nothing fires at 400 s, and the timer fires
  // at 500 s.
  timer.Reset();
  clock.Advance(200'000ms);
  DoEvents(0);
  EXPECT_EQ(fired, 0);
  clock.Advance(100'000ms);
  DoEvents(0);
  EXPECT_EQ(fired, 1);
}

TEST(TimerTest, ARealTimeTimerCountsRealTimeWhileTheLoopClockIsHeld) {
  FakeClock clock;
  int loopTimer = 0;
  int realTimer = 0;
  Timer onLoopClock([&] { ++loopTimer; });
  Timer onRealClock([&] { ++realTimer; });
  onRealClock.SetRealTime(true);
  // Both get the same 30 ms, so only the clock they follow can make them differ.
  for (Timer* timer : {&onLoopClock, &onRealClock}) {
    timer->SetPeriod(30);
    timer->SetMode(Timer::Mode::Single);
  }
  const auto start = Clock::now();
  DoEventsUntil([&] { return realTimer > 0; });
  EXPECT_GE(Clock::now() - start, 30ms);
  EXPECT_EQ(loopTimer, 0) << "the loop's clock stood still";
  // Moving the loop's clock does not move a real-time timer.
  onRealClock.SetPeriod(60'000);
  onRealClock.SetMode(Timer::Mode::Single);
  clock.Advance(1000ms);
  DoEvents(0);
  EXPECT_EQ(loopTimer, 1);
  EXPECT_EQ(realTimer, 1);
}

TEST(TimerTest, MayBeDestroyedInsideItsOwnAction) {
  FakeClock clock;
  int fired = 0;
  auto timer = std::make_unique<Timer>();
  // The closure is owned by the timer it destroys, so the reset comes last and nothing captured is
  // touched after it. Multiple mode matters: the loop must not run or rearm the timer once it is
  // gone.
  timer->SetAction([&] {
    ++fired;
    timer.reset();
  });
  timer->SetPeriod(10);
  timer->SetMode(Timer::Mode::Multiple);
  clock.Advance(10ms);
  DoEvents(0);
  clock.Advance(10ms);
  DoEvents(0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST(TimerTest, IsNotReenteredByANestedLoop) {
  FakeClock clock;
  int depth = 0, max_depth = 0, fired = 0;
  Timer timer;
  timer.SetAction([&] {
    ++fired;
    max_depth = std::max(max_depth, ++depth);
    // A whole period passes inside the action, so the timer is due again when the nested loop
    // runs. Depth would reach 2 if it were entered again.
    clock.Advance(10ms);
    DoEvents(0);  // a pause inside the action
    --depth;
  });
  timer.SetPeriod(10);
  timer.SetMode(Timer::Mode::Multiple);
  clock.Advance(10ms);
  DoEvents(0);
  EXPECT_EQ(max_depth, 1);
  EXPECT_GE(fired, 1);
}

TEST(TicksTest, CountSixtiethsOnTheLoopClock) {
  FakeClock clock;
  const auto start = Ticks();
  clock.Advance(1000ms);
  EXPECT_EQ(Ticks() - start, 60);
}

struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int fds[2];
    // Without O_NONBLOCK the read loops in the handlers would block on the emptied pipe instead of
    // ending.
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

TEST(EventLoopTest, DispatchesReadableDescriptorsAndNestsLoops) {
  Pipe outer, inner;
  std::string order;
  auto& loop = EventLoop::Instance();
  const auto inner_id = loop.AddWatch(inner.read_end.get(), POLLIN, [&](short) {
    char c;
    while (::read(inner.read_end.get(), &c, 1) == 1) order += c;
  });
  const auto outer_id = loop.AddWatch(outer.read_end.get(), POLLIN, [&](short) {
    char c;
    while (::read(outer.read_end.get(), &c, 1) == 1) order += c;
    // The inner pipe becomes readable only here, so its "i" can come before the "." only if the
    // nested run serves it.
    ASSERT_EQ(::write(inner.write_end.get(), "i", 1), 1);
    DoEvents(20);  // the inner descriptor is served inside this handler
    order += '.';
  });
  ASSERT_EQ(::write(outer.write_end.get(), "o", 1), 1);
  DoEvents(50);
  loop.RemoveWatch(inner_id);
  loop.RemoveWatch(outer_id);
  EXPECT_EQ(order, "oi.");
}

TEST(EventLoopTest, RemovedWatchGetsNoCollectedEvent) {
  Pipe a, b;
  int a_calls = 0, b_calls = 0;
  auto& loop = EventLoop::Instance();
  EventLoop::WatchId b_id = 0;
  const auto a_id = loop.AddWatch(a.read_end.get(), POLLIN, [&](short) {
    ++a_calls;
    loop.RemoveWatch(b_id);  // b is ready in the same round
  });
  // The first handler captures b_id by reference, so it sees the id assigned here and not the
  // initial 0.
  b_id = loop.AddWatch(b.read_end.get(), POLLIN, [&](short) { ++b_calls; });
  ASSERT_EQ(::write(a.write_end.get(), "x", 1), 1);
  ASSERT_EQ(::write(b.write_end.get(), "x", 1), 1);
  DoEvents(0);
  loop.RemoveWatch(a_id);
  EXPECT_EQ(a_calls, 1);
  EXPECT_EQ(b_calls, 0);
}

TEST(EventLoopTest, GuardHandsErrorsToTheHandler) {
  auto& loop = EventLoop::Instance();
  std::string seen;
  loop.SetUnhandledErrorHandler([&](const std::exception& e) {
    seen = e.what();
    return true;
  });
  FakeClock clock;
  Timer timer([] { throw std::runtime_error("boom"); });
  timer.SetPeriod(1);
  timer.SetMode(Timer::Mode::Single);
  clock.Advance(1ms);
  DoEvents(0);
  // The handler refers to the local string, so it must be gone before the test returns.
  loop.SetUnhandledErrorHandler({});
  EXPECT_EQ(seen, "boom");
}

TEST(EventLoopTest, RunsUntilAHandlerSaysItIsDone) {
  // The flag is set by a descriptor's handler, from inside a nested loop,
  // after two timer rounds: the loop serves all of them and ends right there.
  Pipe pipe;
  auto& loop = EventLoop::Instance();
  bool done = false;
  int ticks = 0;
  Timer timer([&] {
    if (++ticks == 2) {
      ASSERT_EQ(::write(pipe.write_end.get(), "q", 1), 1);
    }
  });
  timer.SetPeriod(5);
  timer.SetMode(Timer::Mode::Multiple);
  const auto id = loop.AddWatch(pipe.read_end.get(), POLLIN, [&](short) {
    char c;
    ASSERT_EQ(::read(pipe.read_end.get(), &c, 1), 1);
    // A nested run comes before the flag is set, so the outer wait must still notice the change
    // after it.
    DoEvents(0);
    done = true;
  });
  const auto start = Clock::now();
  DoEventsUntil([&] { return done; });
  loop.RemoveWatch(id);
  EXPECT_TRUE(done);
  EXPECT_EQ(ticks, 2);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(EventLoopTest, RunsNotAtAllWhenAlreadyDone) {
  int fired = 0;
  FakeClock clock;
  Timer timer([&] { ++fired; });
  timer.SetPeriod(1);
  timer.SetMode(Timer::Mode::Single);
  clock.Advance(1ms);
  DoEventsUntil([] { return true; });
  EXPECT_EQ(fired, 1) << "what is due is still handled";
}

TEST(EventLoopTest, SliceLastsItsTimeWithoutEvents) {
  const auto start = Clock::now();
  // No fake clock is installed here, so the slice is measured in real time.
  DoEvents(30);
  EXPECT_GE(Clock::now() - start, 30ms);
}

}  // namespace
}  // namespace rt
