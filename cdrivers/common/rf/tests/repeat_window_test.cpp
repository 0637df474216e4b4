/*
 * Checks the level conversion and the window's deadline on a fake clock, so no test waits in real
 * time.
 */
#include "cdrivers/common/rf/repeat_window.h"

#include <gtest/gtest.h>

#include "cdrivers/common/rf/tests/fake_clock.h"

namespace {

using std::chrono::microseconds;

TEST(WindowForLevelTest, SixtiethsUpToTwoSeconds) {
  struct Case {
    std::uint8_t level;
    long micros;
  };
  // The rows sit on both sides of each range edge: 59 gives 983294 microseconds, while 60 gives a
  // full 1000000 and not 60 * 16666 = 999960.
  const Case cases[] = {
      {0, 0},
      {30, 30 * 16666},
      {59, 59 * 16666},
      {60, 1000000},
      {90, 1000000 + 30 * 16666},
      {119, 1000000 + 59 * 16666},
      {120, 2000000},
      {127, 2000000},
      {0x80 | 30, 30 * 16666},  // the top bit is not part of the level
  };
  for (const auto& c : cases) EXPECT_EQ(WindowForLevel(c.level), microseconds(c.micros)) << int(c.level);
}

TEST(RepeatWindowTest, RunsFromItsStartForItsLength) {
  FakeClock clock;
  cRepeatWindow window(clock.Source());
  EXPECT_EQ(window.Length(), microseconds(600000));
  EXPECT_FALSE(window.Running());  // never started

  window.Start();
  clock.Advance(microseconds(599999));
  EXPECT_TRUE(window.Running());
  // The deadline itself is already outside the window, because Running compares with a strict
  // less-than.
  clock.Advance(microseconds(1));
  EXPECT_FALSE(window.Running());
}

TEST(RepeatWindowTest, NewLengthTakesEffectAtTheNextStart) {
  FakeClock clock;
  cRepeatWindow window(clock.Source());
  window.Start();
  window.SetLength(microseconds(2000000));
  // 700 ms is past the old deadline but inside the new length, so a SetLength that moved a running
  // deadline would fail here.
  clock.Advance(microseconds(700000));
  EXPECT_FALSE(window.Running());  // the running window kept its 0.6 s

  window.Start();
  clock.Advance(microseconds(1999999));
  EXPECT_TRUE(window.Running());
  clock.Advance(microseconds(1));
  EXPECT_FALSE(window.Running());
}

}  // namespace
