// The reading watchdog's verdicts: when it looks and what it finds.
#include "drivers/rangefinder/reading_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace rangefinder {
namespace {

using namespace std::chrono_literals;
using Verdict = ReadingWatchdog::Verdict;

// One fixed instant is the present for every call. A silence is made by subtracting from it, so
// the tests need no sleeping and the ten-second edge is exact.
const rt::TimePoint kNow = rt::Clock::now();

// Runs `turns` turns and answers the verdict of the last one.
Verdict After(ReadingWatchdog& watchdog, int turns, std::optional<rt::TimePoint> last) {
  // Each turn overwrites the verdict before it, so a look on an earlier turn goes unnoticed here.
  // The watchdog comes in by reference because its turn count has to carry over to the caller's
  // next call.
  Verdict verdict = Verdict::NotDue;
  for (int i = 0; i < turns; ++i) verdict = watchdog.AfterTurn(last, kNow);
  return verdict;
}

struct LookCase {
  const char* name;
  std::optional<std::chrono::milliseconds> since_reading;  // none: never read
  Verdict verdict;
};

void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class WatchdogLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(WatchdogLookTest, LooksOnTheThousandthTurn) {
  std::optional<rt::TimePoint> last;
  // For NeverRead this is skipped and `last` stays empty, which is a different input from a very
  // old reading: NoDataYet, not Silent.
  if (GetParam().since_reading) last = kNow - *GetParam().since_reading;
  ReadingWatchdog watchdog;
  EXPECT_EQ(After(watchdog, ReadingWatchdog::kTurnsBetweenLooks - 1, last), Verdict::NotDue);
  EXPECT_EQ(watchdog.AfterTurn(last, kNow), GetParam().verdict);
}

// The limit itself still counts as alive: 10s gives Alive, 10001ms gives Silent.
INSTANTIATE_TEST_SUITE_P(Silences, WatchdogLookTest,
                         ::testing::Values(LookCase{"NeverRead", std::nullopt, Verdict::NoDataYet},
                                           LookCase{"JustRead", 0ms, Verdict::Alive},
                                           LookCase{"TenSecondsIsStillAlive", 10s, Verdict::Alive},
                                           LookCase{"OverTenSecondsIsSilent", 10001ms, Verdict::Silent},
                                           LookCase{"LongSilence", 300s, Verdict::Silent}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingWatchdog, CountsTheTurnsAgainAfterEachLook) {
  ReadingWatchdog watchdog;
  EXPECT_EQ(After(watchdog, 1000, std::nullopt), Verdict::NoDataYet);
  // These are turns 1001 to 1999. A count that ran on past the first look without starting again
  // could already be due here.
  EXPECT_EQ(After(watchdog, 999, std::nullopt), Verdict::NotDue);
  EXPECT_EQ(watchdog.AfterTurn(std::nullopt, kNow), Verdict::NoDataYet);
}

}  // namespace
}  // namespace rangefinder
